#include "window/image_chooser.h"

#include <vector>

#include "window/dialogs.h"

void chooseImageFiles(QWidget* owner, bool multiple, const ImageFileSink& onFile) {
  FileRequest request;
  request.title = "Open";
  request.filters = {{"Disk image", "*.FDS;*.QD;*.A"}, {"All files", "*.*"}};
  request.mustExist = true;
  request.multiple = multiple;
  request.checkBox = "Add saver disk";
  request.purpose = Purpose::AddImage;
  FileAnswer answer = askFile(request, owner);
  if (!answer.accepted) return;
  std::vector<std::string> paths = answer.paths;
  if (paths.empty() && !answer.path.empty()) paths.push_back(answer.path);
  // A single selection delivers the one file chosen, whatever else came back.
  if (!multiple && paths.size() > 1) paths.resize(1);
  for (const std::string& path : paths)
    if (!onFile(path, answer.checked)) return;
}

