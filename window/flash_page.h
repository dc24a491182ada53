#pragma once
// The Flash tab: the library list, Add..., Remove, Save..., Apply/Stop and the
// bar that shows how full the library is or how far an operation has got.
// The page owns the library it shows and the port its engines tell it through.

#include <memory>
#include <string>

#include "core/port.h"
#include "library/library_edit.h"
#include "library/library_list.h"

class QWidget;

QWidget* createFlashPage(QWidget* mainWindow, const ConnectionRef& connection);
// Asks a running Apply to stop and waits a while for the page's worker; then
// stops the eraser and keeps the erased map.
void destroyFlashPage(QWidget* page);

// True from a button press until its worker has ended.
bool flashOperationRunning();
// What closing the window must ask while an Apply runs; null otherwise.
const char* flashCloseQuestion();
// The window closes while the page is idle: changes not applied ask "Apply
// the changes before quitting?". Apply starts the Apply (the window closes at
// its end, or asks again if it could not write everything); Cancel keeps the
// window (false).
bool flashMayClose();
// The user quits: a running Apply stops after the game it is writing, and
// its end asks nothing more.
void stopFlashOperation();

// The open page's library and port (null and empty without a page): what
// the page's buttons pass to the engines. Tests act through them as the
// buttons do.
std::shared_ptr<Library> flashPageLibrary();
Port flashPagePort();

// Forgets the page's worker state; tests call it.
void resetFlashPage();
