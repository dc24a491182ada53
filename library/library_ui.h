#pragma once
// What the library list, the directory load and Apply ask of whoever shows
// the library: the Flash page in the window, the terminal in the command
// line. They may run on a worker thread; the answerer decides where its
// answers come from. With no answerer installed (the page was closed) the
// requests do nothing and questions get the answer that ends the operation.

#include <string>
#include <vector>

#include "core/port.h"

// A row as the list shows it.
struct ShownRow {
  enum class State { OnGadget, ToBeWritten, ToBeRemoved };
  std::string name;
  std::string kind;  // "fds", "gd+saver", "gd"
  // From the first side's information block; empty when it has none.
  std::string gameCode, version, disk, side;
  int sides = 0;
  int sectors = 0;
  State state = State::OnGadget;
};

// One answerer at a time; each entry may be null.
struct LibraryUi {
  void (*showRows)(const std::vector<ShownRow>& rows, int selected) = nullptr;
  void (*setBar)(int position) = nullptr;
  void (*setBarRed)(bool red) = nullptr;
  void (*setSaveEnabled)(bool enabled) = nullptr;
  void (*setEditing)(bool enabled) = nullptr;
  void (*setApply)(bool enabled, const char* text) = nullptr;
  Answer (*askMessage)(MessageRequest request) = nullptr;
  FileAnswer (*askFile)(FileRequest request) = nullptr;
  // The bar blinks red: a file was refused.
  void (*blink)() = nullptr;
  // Why a file was refused when no message box says it (the window's blink
  // alone tells the user there).
  void (*refused)(const std::string& reason) = nullptr;
  // What an operation that went well came to, in a sentence.
  void (*told)(const std::string& sentence) = nullptr;
  // How full the library is, in sectors, while the bar may show work.
  void (*showUsage)(int used, int capacity) = nullptr;
};

// The answerer lives as long as the program; null removes it.
void setLibraryUi(const LibraryUi* ui);

// The list shows these rows, in this order, with this row selected (-1: none);
// the games removed since the last Apply come after them.
void libraryUiShowRows(const std::vector<ShownRow>& rows, int selected);
void libraryUiSetBar(int position);
void libraryUiSetBarRed(bool red);
void libraryUiSetSaveEnabled(bool enabled);
// The list, the main window's tab control, Add... and Remove.
void libraryUiSetEditing(bool enabled);
void libraryUiSetApply(bool enabled, const char* text);

Answer libraryUiAskMessage(MessageRequest request);
FileAnswer libraryUiAskFile(FileRequest request);
void libraryUiBlink();
void libraryUiRefused(const std::string& reason);
void libraryUiTold(const std::string& sentence);
void libraryUiShowUsage(int used, int capacity);
