#pragma once
// The one layer through which the tool shows message boxes, its two-button
// choice dialogs and the open and save file dialogs. Tests replace it with a
// script. Every function here runs on the GUI thread; workers reach it with
// guiAsk.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/port.h"

class QWidget;

// owner: the window the dialog is modal to; null for none.
Answer showMessage(const MessageRequest& request, QWidget* owner);
// A question that is taken back once withdrawn() turns true (checked while it
// is up and when it is answered): nullopt then, whatever was pressed.
std::optional<Answer> showMessageUntil(const MessageRequest& request, QWidget* owner,
                                       const std::function<bool()>& withdrawn);
int showChoice(const ChoiceRequest& request, QWidget* owner);
FileAnswer askFile(const FileRequest& request, QWidget* owner);

struct DialogScript {
  std::function<Answer(const MessageRequest&, QWidget* owner)> message;
  std::function<int(const ChoiceRequest&, QWidget* owner)> choice;
  std::function<FileAnswer(const FileRequest&, QWidget* owner)> file;
};

// Null restores the real dialogs.
void setDialogScript(const DialogScript* script);

// The folder a file dialog of this purpose opens in, empty before the first
// choice; kept in the user's settings from one run to the next.
std::string lastFolder(const std::string& purpose);
void rememberFolder(const std::string& purpose, const std::string& folder);
// Forgets what was read of the settings; tests call it.
void resetDialogFolders();

// The default extension a save dialog gives a name typed without one, with
// this filter chosen.
std::string extensionForFilter(const FileRequest& request, int filterIndex);

// Qt's form of a filter: "Name (*.FDS *.?)". "*.*" becomes "*" where file
// names need no extension, so files without one are listed too.
std::string qtFilterText(const FileFilter& filter);
