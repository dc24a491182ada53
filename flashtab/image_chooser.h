#pragma once
// The one chooser for disk images: Add... on the Flash tab (several files)
// and Open... on the PC Load tab (one file). Besides the files it asks
// whether to add a saver disk; the answer travels with every file.

#include <functional>
#include <string>

class QWidget;

// Called once per chosen file in the dialog's order; false stops the rest.
using ImageFileSink = std::function<bool(const std::string& path, bool addSaver)>;

// Runs modally on the GUI thread. Nothing is delivered on Cancel.
void chooseImageFiles(QWidget* owner, bool multiple, const ImageFileSink& onFile);

// The callers keep paths in buffers of 260 UTF-16 units with the terminator:
// a longer path is refused with this text, its path in place of %s.
constexpr const char* kImagePathTooLongText = "The path is too long (more than 259 characters):\n%s";
// More than 259 UTF-16 units.
bool imagePathTooLong(const std::string& path);
std::string imagePathTooLongMessage(const std::string& path);
