#include "library/image_path.h"

#include <QString>

namespace {

constexpr int kMaxImagePath = 259;

}  // namespace

bool imagePathTooLong(const std::string& path) {
  // QString counts UTF-16 units, as the callers' buffers do.
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).size() > kMaxImagePath;
}

std::string imagePathTooLongMessage(const std::string& path) {
  // Pieces appended, not replaced in place: GCC 12 takes an in-place
  // replace for an overlapping copy and warns.
  std::string text = kImagePathTooLongText;
  size_t at = text.find("%s");
  return std::string(text, 0, at).append(path).append(text, at + 2);
}
