#pragma once
// The Flash tab's list: the library as the user edits it, the games on the
// gadget and the image files added since the last directory load. The
// front-end owns a Library and passes it, with the port it shows the list
// through, to every function that reads or changes it. No widgets.

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/port.h"
#include "core/progress_span.h"
#include "device/connection.h"
#include "disk/disk_info.h"
#include "store/layout.h"

// The list keeps texts of at most 259 UTF-16 units, as its 260-unit buffers did.
constexpr int kLibraryTextUnits = 259;

struct LibraryRow {
  bool onFlash = false;
  // UTF-8: a new row's full path, an on-flash row's game name.
  std::string text;
  // An on-flash row's copy of its game; a new row sets only kind and totalSectors.
  GameEntry entry{};
  // What the game's first side says about itself (the list's game columns).
  DiskInfo info;
};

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

// What the front-end shows of the list, as it was at the last ListChanged:
// the front-end reads it on its own thread while a worker may be changing
// the rows.
struct LibraryView {
  // The list's rows in order, then the games removed since the last Apply.
  std::vector<ShownRow> rows;
  int selected = -1;
  bool changed = false;   // there is something to apply
  bool saveable = false;  // the selected row is on the gadget with something to save
};

// The front-end's thread and its workers take turns: a worker runs only
// while the front-end leaves the list alone. Busy and the stop request are
// read across threads; the view has its own lock.
struct Library {
  ConnectionRef connection;  // the gadget the list is of; workers keep it while they run
  std::vector<std::unique_ptr<LibraryRow>> rows;    // sorted by displayed text
  std::deque<std::unique_ptr<LibraryRow>> removed;  // on-flash rows, the most recently removed first
  int selected = -1;
  int used = 0;      // sectors of every row in the list
  int capacity = 0;  // the library's sectors on the open gadget
  bool changed = false;
  // An Apply is writing its new games: its button stops it.
  std::atomic<bool> busy{false};
  std::atomic<bool> stopRequest{false};

  mutable std::mutex viewLock;
  LibraryView view;
};

// What the list shows for a row: a new row's file name without its folder.
std::string displayedText(const LibraryRow& row);
// A game's kind as the list and the command line name it: "fds", "gd+saver", "gd".
const char* gameKindName(int kind);
// The list's order: case folded as the system's list box sorts, then as is.
bool displayedBefore(const std::string& a, const std::string& b);

// Puts the row at its sorted place (after rows that sort equal); its index.
// The front-end sees the change at the next selectLibraryRow.
int insertLibraryRow(Library& library, std::unique_ptr<LibraryRow> row);
// Takes the row out of the list; null for a bad index. The front-end sees
// the change at the next selectLibraryRow.
std::unique_ptr<LibraryRow> takeLibraryRow(Library& library, int index);
// Selects a row (-1 or a bad index: none) and shows the list with it.
void selectLibraryRow(Library& library, const Port& port, int index);
// The user moved the selection in the list the front-end shows: the view
// follows without the list being shown again.
void noteLibrarySelection(Library& library, int index);
// The selected row, or null.
const LibraryRow* selectedLibraryRow(const Library& library);
// A copy of the view, from any thread.
LibraryView libraryView(const Library& library);

// Frees the rows of the list and of the removed list, and empties the list.
void freeLibraryRows(Library& library, const Port& port);
// "3 games on the gadget, 40 of 96 sectors free.": the end of an Apply.
std::string librarySummary(const Library& library);
// How full the library is, for the front-end's bar and figures.
void showUsage(const Library& library, const Port& port);
// Long operations' progress told through the port.
ProgressSpan progressTo(const Port& port);

// The bar at used / capacity, in single precision, times 100, truncated.
int usagePosition(int used, int capacity);
