#include "flashtab/image_path.h"

#include <QString>

namespace {

constexpr int kMaxImagePath = 259;

}  // namespace

bool imagePathTooLong(const std::string& path) {
  // QString counts UTF-16 units, as the callers' buffers do.
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).size() > kMaxImagePath;
}

std::string imagePathTooLongMessage(const std::string& path) {
  std::string text = kImagePathTooLongText;
  return text.replace(text.find("%s"), 2, path);
}
