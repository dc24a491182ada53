#include "flashtab/image_chooser.h"

#include <QString>
#include <vector>

#include "app/dialogs.h"

namespace {

constexpr int kMaxImagePath = 259;

}  // namespace

void chooseImageFiles(QWidget* owner, bool multiple, const ImageFileSink& onFile) {
  FileRequest request;
  request.owner = owner;
  request.title = "Open";
  request.filters = {{"Disk image", "*.FDS;*.A"}, {"All files", "*.*"}};
  request.mustExist = true;
  request.multiple = multiple;
  request.checkBox = "Add saver disk";
  request.purpose = "images";
  FileAnswer answer = askFile(request);
  if (!answer.accepted) return;
  std::vector<std::string> paths = answer.paths;
  if (paths.empty() && !answer.path.empty()) paths.push_back(answer.path);
  // A single selection delivers the one file chosen, whatever else came back.
  if (!multiple && paths.size() > 1) paths.resize(1);
  for (const std::string& path : paths)
    if (!onFile(path, answer.checked)) return;
}

bool imagePathTooLong(const std::string& path) {
  // QString counts UTF-16 units, as the callers' buffers do.
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())).size() > kMaxImagePath;
}

std::string imagePathTooLongMessage(const std::string& path) {
  std::string text = kImagePathTooLongText;
  return text.replace(text.find("%s"), 2, path);
}
