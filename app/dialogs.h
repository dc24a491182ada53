#pragma once
// The one layer through which the tool shows message boxes, its two-button
// choice dialogs and the open and save file dialogs. Tests replace it with a
// script. Every function here runs on the GUI thread; workers reach it with
// guiAsk.

#include <functional>
#include <string>
#include <vector>

class QWidget;

enum class MessageButtons { Ok, OkCancel, YesNo, ApplyDiscardCancel };
enum class MessageIcon { None, Information, Warning, Question, Error };
enum class Answer { Ok, Cancel, Yes, No, Apply, Discard };

// What a question is for, so an answerer without a window (the command line)
// tells the questions apart without reading their words.
enum class QuestionKind { Other, NextSide };

// The answer of a message box that ends what asked it, when no one is there
// to answer: No, Cancel, or the only button, OK.
inline Answer answerThatEnds(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::YesNo: return Answer::No;
    case MessageButtons::OkCancel:
    case MessageButtons::ApplyDiscardCancel: return Answer::Cancel;
    case MessageButtons::Ok: break;
  }
  return Answer::Ok;
}

struct MessageRequest {
  QWidget* owner = nullptr;
  std::string text;
  std::string caption = "Lorikeet";
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  Answer defaultAnswer = Answer::Ok;
  QuestionKind kind = QuestionKind::Other;
};

// A modal dialog without a close box that only its two buttons end.
struct ChoiceRequest {
  QWidget* owner = nullptr;
  std::string caption;
  std::string text;
  std::string firstButton;   // the default; chosen gives 1
  std::string secondButton;  // chosen gives 0
  int widthDlu = 171;
  int heightDlu = 55;
  QuestionKind kind = QuestionKind::Other;
  // Escape and the close box choose the second button; otherwise only the
  // buttons end the dialog.
  bool escapeChoosesSecond = false;
};

struct FileFilter {
  std::string name;      // "FDS file (*.FDS)"
  std::string patterns;  // "*.FDS;*.?"
};

struct FileRequest {
  QWidget* owner = nullptr;
  bool save = false;
  std::string title;
  std::string name;  // save dialogs: the file name proposed
  std::vector<FileFilter> filters;
  int filterIndex = 0;  // 0-based; the one preselected
  std::string defaultExtension;  // for the first filter; a filter of one "*.EXT" pattern brings its own
  bool mustExist = false;
  // The dialog opens in the folder last chosen for the same purpose.
  std::string purpose;
  bool multiple = false;  // an open dialog that takes several existing files
  // A question asked beside the files, as a check box with this label,
  // unticked at first; empty for none.
  std::string checkBox;
};

struct FileAnswer {
  bool accepted = false;
  std::string path;  // UTF-8; the first of paths
  int filterIndex = 0;
  std::vector<std::string> paths = {};  // every file chosen, in the dialog's order
  bool checked = false;                 // the check box's state when accepted
};

Answer showMessage(const MessageRequest& request);
int showChoice(const ChoiceRequest& request);
FileAnswer askFile(const FileRequest& request);

struct DialogScript {
  std::function<Answer(const MessageRequest&)> message;
  std::function<int(const ChoiceRequest&)> choice;
  std::function<FileAnswer(const FileRequest&)> file;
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
