#pragma once
// The one chooser for disk images: Add... on the Flash tab (several files)
// and Open... on the PC Load tab (one file). Besides the files it asks
// whether to add a saver disk; the answer travels with every file.

#include <functional>
#include <string>

#include "library/image_path.h"

class QWidget;

// Called once per chosen file in the dialog's order; false stops the rest.
using ImageFileSink = std::function<bool(const std::string& path, bool addSaver)>;

// Runs modally on the GUI thread. Nothing is delivered on Cancel.
void chooseImageFiles(QWidget* owner, bool multiple, const ImageFileSink& onFile);
