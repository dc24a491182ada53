#pragma once
// The port between the engines and the front-ends: what an engine tells
// (typed events) and what it asks (typed questions). Each front-end
// implements it once: the window with its dialogs (it supplies the window
// that owns them and their sizes), the command line from its options and the
// terminal, tests from a script. An engine receives the port it works for;
// an answerer recognises a question by its purpose, never by its words.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

enum class MessageButtons { Ok, OkCancel, YesNo, ApplyDiscardCancel };
enum class MessageIcon { None, Information, Warning, Question, Error };
enum class Answer { Ok, Cancel, Yes, No, Apply, Discard };

// What a question is for, so an answerer without a window (the command line)
// tells the questions apart without reading their words. A file request's
// purpose also names the folder its dialog opens in.
enum class Purpose {
  Other,
  NextSide,      // the next side of a read or write: insert it, or stop
  RetrySide,     // a side read with errors: read it again, or go on
  ReplaceFile,   // a save would replace a file the user has
  StopEarly,     // work was stopped: what became of it
  SaveDump,      // where a disk read goes
  WriteImage,    // the image file a disk write writes
  AddImage,      // image files to add to the library or to serve
  SaveGame,      // where a game of the flash library goes
  SaveFlashInfo, // where the flash's information goes
  DatFile,       // the DAT the dumps are checked against
  RefusedInput,  // a box that shows again a refusal already told as StatusText
  FirmwareUpdate,  // the gadget's firmware is replaced at a cost (games erased, a downgrade): go on?
  FirmwareKept,    // the user kept the gadget's firmware: why the tool ends
  StoreWarning,    // the flash library's work failed in a way the user must see at once
};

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
  std::string text;
  std::string caption = "Lorikeet";
  MessageButtons buttons = MessageButtons::Ok;
  MessageIcon icon = MessageIcon::None;
  Answer defaultAnswer = Answer::Ok;
  Purpose purpose = Purpose::Other;
};

// A modal dialog without a close box that only its two buttons end.
struct ChoiceRequest {
  std::string caption;
  std::string text;
  std::string firstButton;   // the default; chosen gives 1
  std::string secondButton;  // chosen gives 0
  int widthDlu = 171;
  int heightDlu = 55;
  Purpose purpose = Purpose::Other;
  // Escape and the close box choose the second button; otherwise only the
  // buttons end the dialog.
  bool escapeChoosesSecond = false;
};

struct FileFilter {
  std::string name;      // "FDS file (*.FDS)"
  std::string patterns;  // "*.FDS;*.?"
};

struct FileRequest {
  bool save = false;
  std::string title;
  std::string name;  // save dialogs: the file name proposed
  std::vector<FileFilter> filters;
  int filterIndex = 0;  // 0-based; the one preselected
  std::string defaultExtension;  // for the first filter; a filter of one "*.EXT" pattern brings its own
  bool mustExist = false;
  // The dialog opens in the folder last chosen for the same purpose.
  Purpose purpose = Purpose::Other;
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

// What an engine tells its front-end.
struct LogLine {
  std::string text;  // one or more whole lines, each ending in '\n'
};
struct TraceLine {
  std::string text;
};
struct Progress {
  float fraction = 0;  // of the work running, 0 to 1
};
// The bar's look: its own colour; writing (the hardware is being changed);
// an error, held until the next action.
enum class BarLook { Normal, Writing, Error };
struct BarState {
  BarLook look = BarLook::Normal;
};
// What a read found at each place of a side, in the side's order.
enum class BlockState : uint8_t { NotRead, Good, BadChecksum, Missing };
struct BlockCell {
  BlockState state = BlockState::NotRead;
  std::string name;  // the block as the user knows it: "file 2 header"
};
struct BlockMap {
  std::vector<BlockCell> cells;
};
// A sentence on what happened last (a result, a refusal, a failure); it
// stands until the next one.
struct StatusText {
  std::string text;
  bool refusal = false;  // input was refused: the window also blinks its bar
};
struct Title {
  std::string text;
};
// Work runs: the controls that would start more are off until it ends.
struct Busy {
  bool busy = false;
};
// The flash library's fill, in sectors.
struct Usage {
  int used = 0;
  int capacity = 0;
};
// A list the front-end shows from the object it owns (the library's rows,
// the served disk's state) changed; it reads it again.
struct ListChanged {};
// Work that ran in a box of its own ended; result as the work defines it.
struct WorkEnded {
  int result = 0;
};

using PortEvent = std::variant<LogLine, TraceLine, Progress, BarState, BlockMap, StatusText, Title, Busy, Usage,
                               ListChanged, WorkEnded>;

// One front-end as an engine sees it. Any member may be empty: an event then
// goes nowhere and a question gets the answer that ends safely.
struct Port {
  std::function<void(const PortEvent& event)> tell;
  std::function<Answer(const MessageRequest& request)> askMessage;
  std::function<int(const ChoiceRequest& request)> askChoice;
  std::function<FileAnswer(const FileRequest& request)> askFile;
  std::function<bool()> stopRequested;
};

// The name under which the folder last chosen for a file request of this
// purpose is kept in the user's settings.
std::string folderKey(Purpose purpose);

void portTell(const Port& port, const PortEvent& event);
void portLog(const Port& port, const std::string& text);
Answer portAsk(const Port& port, const MessageRequest& request);
// The second button (0) when no one answers: it ends what asked.
int portChoose(const Port& port, const ChoiceRequest& request);
FileAnswer portAskFile(const Port& port, const FileRequest& request);
bool portStopRequested(const Port& port);

