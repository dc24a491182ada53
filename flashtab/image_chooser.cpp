#include "flashtab/image_chooser.h"

#include <vector>

#include "app/dialogs.h"

void chooseImageFiles(QWidget* owner, bool multiple, const ImageFileSink& onFile) {
  FileRequest request;
  request.owner = owner;
  request.title = "Open";
  request.filters = {{"Disk image", "*.FDS;*.QD;*.A"}, {"All files", "*.*"}};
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

