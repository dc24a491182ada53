#pragma once
// Editing the library list and taking games off the gadget, as the Flash
// tab's buttons do; no widgets. What they show and ask goes through the
// port they are given, so the window and the command line share them.

#include <string>

#include "core/port.h"
#include "library/library_list.h"

// One file as a new row; false when it is refused (not an image, too big for
// the free flash or for one game, a path too long), told as a refusal.
bool addLibraryFile(Library& library, const Port& port, const std::string& path, bool addSaver);
void removeLibraryRow(Library& library, const Port& port, int index);

// Workers, each on its own thread while the front-end leaves the list alone:
// the selected game (copied when Save... was pressed) back to a file, and the
// menu area and the game table to a file (Save... with Ctrl and Shift held).
// Once the target is chosen, each tells Busy at its start and at its end.
int saveSelectedGame(const Library& library, const Port& port, const LibraryRow& row);
int dumpFlashInfo(const ConnectionRef& connection, const Port& port);
