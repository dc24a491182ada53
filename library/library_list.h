#pragma once
// The Flash tab's list: the library as the user edits it, the games on the
// gadget and the image files added since the last directory load, and the
// tab's state that the page, the directory load and Apply share. No widgets:
// the page shows what these functions tell it (library/library_ui.h).

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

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

// One instance. The page's thread and the workers take turns: a worker
// disables the page's controls before it touches the list. Busy and the stop
// request are read across threads.
struct LibraryState {
  std::vector<std::unique_ptr<LibraryRow>> rows;    // sorted by displayed text
  std::deque<std::unique_ptr<LibraryRow>> removed;  // on-flash rows, the most recently removed first
  int selected = -1;
  int used = 0;      // sectors of every row in the list
  int capacity = 0;  // the library's sectors on the open gadget
  bool changed = false;
  std::atomic<bool> busy{false};
  std::atomic<bool> stopRequest{false};
};

LibraryState& libraryState();
// Frees every row and forgets everything; tests call it.
void resetLibraryState();

// What the list shows for a row: a new row's file name without its folder.
std::string displayedText(const LibraryRow& row);
// A game's kind as the list and the command line name it: "fds", "gd+saver", "gd".
const char* gameKindName(int kind);
// The list's order: case folded as the system's list box sorts, then as is.
bool displayedBefore(const std::string& a, const std::string& b);

// Puts the row at its sorted place (after rows that sort equal); its index.
// The page sees the change at the next selectLibraryRow.
int insertLibraryRow(std::unique_ptr<LibraryRow> row);
// Takes the row out of the list; null for a bad index. The page sees the
// change at the next selectLibraryRow.
std::unique_ptr<LibraryRow> takeLibraryRow(int index);
// Selects a row (-1 or a bad index: none) and shows the list with it.
void selectLibraryRow(int index);
// The selected row, or null.
const LibraryRow* selectedLibraryRow();

// Frees the rows of the list and of the removed list, and empties the list.
void freeLibraryRows();
// Save... is enabled exactly when the selected row is on flash and not of kind 2.
void updateSaveButton();
// "3 games on the gadget, 40 of 96 sectors free.": the end of an Apply.
std::string librarySummary();
// The bar at used / capacity, in single precision, times 100, truncated.
void showUsage();
// The bar at fraction x 100, truncated: the progress callback of long operations.
void showProgress(float fraction);

int usagePosition(int used, int capacity);
int progressPosition(float fraction);
