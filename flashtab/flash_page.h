#pragma once
// The Flash tab: the library list, Add..., Remove, Save..., Apply/Stop and the
// bar that shows how full the library is or how far an operation has got.

#include <string>

#include "flashtab/library_list.h"

class QWidget;

QWidget* createFlashPage(QWidget* mainWindow);
// Asks a running Apply to stop and waits a while for the page's worker; then
// stops the eraser, keeps the erased map and frees the rows.
void destroyFlashPage(QWidget* page);

// True from a button press until its worker has ended.
bool flashOperationRunning();
// What closing the window must ask while an Apply runs; null otherwise.
const char* flashCloseQuestion();
// Asks a running Apply to stop after the game it is writing.
void stopFlashOperation();

// One file as a new row; false when it is refused (not an image, too big for
// the free flash or for one game, a path too long), with the bar blinking red.
bool addLibraryFile(const std::string& path, bool addSaver);
void removeLibraryRow(int index);

// Workers, each on its own thread: the selected game (copied when Save... was
// pressed) back to a file, and the menu area and the game table to a file
// (Save... with Ctrl and Shift held).
int saveSelectedGame(const LibraryRow& row);
int dumpFlashInfo();

// Forgets the page's worker state; tests call it.
void resetFlashPage();
