#pragma once
// What the library list, the directory load and Apply ask of the Flash page.
// They may run on a worker thread; the page answers on the GUI thread. When
// no page is there (it was closed) the requests do nothing and questions get
// the answer that ends the operation.

#include <string>
#include <vector>

#include "app/dialogs.h"

// The list box shows these texts, in this order, with this row selected (-1: none).
void libraryUiShowRows(const std::vector<std::string>& texts, int selected);
void libraryUiSetBar(int position);
void libraryUiSetBarRed(bool red);
void libraryUiSetSaveEnabled(bool enabled);
// The list, the main window's tab control, Add... and Remove.
void libraryUiSetEditing(bool enabled);
void libraryUiSetApply(bool enabled, const char* text);

Answer libraryUiAskMessage(MessageRequest request);
FileAnswer libraryUiAskFile(FileRequest request);
