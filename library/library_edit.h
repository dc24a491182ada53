#pragma once
// Editing the library list and taking games off the gadget, as the Flash
// tab's buttons do; no widgets. What they show and ask goes through
// library/library_ui.h, so the window and the command line share them.

#include <string>

#include "library/library_list.h"

// One file as a new row; false when it is refused (not an image, too big for
// the free flash or for one game, a path too long), with the bar blinking red.
bool addLibraryFile(const std::string& path, bool addSaver);
void removeLibraryRow(int index);

// Workers, each on its own thread: the selected game (copied when Save... was
// pressed) back to a file, and the menu area and the game table to a file
// (Save... with Ctrl and Shift held).
int saveSelectedGame(const LibraryRow& row);
int dumpFlashInfo();
