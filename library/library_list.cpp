/*
 * Keeps the library's rows sorted by displayed name, keeps the selection on its row as rows come
 * and go, and gives the front-end a copy of the list to show. Inserting and taking a row change
 * the rows and the selection alone: the caller adjusts the used sectors and then calls
 * selectLibraryRow, which rebuilds the view and sends ListChanged. The view is guarded by
 * viewLock, but the rows are not, so a front-end reads the view through libraryView while a worker
 * changes the rows.
 */
#include "library/library_list.h"

#include <algorithm>
#include <cctype>

#include "disk/side.h"

namespace {

// std::tolower is undefined for negative values other than EOF, and bytes above 0x7F are negative
// where char is signed.
char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

ShownRow shown(const LibraryRow& row, ShownRow::State state) {
  ShownRow out;
  out.name = displayedText(row);
  out.kind = gameKindName(row.entry.kind);
  if (row.info.valid) {
    out.gameCode = row.info.gameCode;
    out.version = std::to_string(row.info.version);
    // Disk numbers count from 0 in the information block: 0 is shown as "1". Without a valid block
    // these columns keep their defaults.
    out.disk = std::to_string(row.info.diskNumber + 1);
    out.side = sideLetter(row.info.side);
  }
  out.sides = row.entry.sides;
  out.sectors = row.onFlash ? gameSectorCount(row.entry) : row.entry.totalSectors;
  out.state = state;
  return out;
}

// Save... takes exactly a selected row on the gadget that is not of kind 2.
bool saveable(const LibraryRow* row) { return row && row->onFlash && row->entry.kind != kKindGameDoctor; }

// The removed rows come after the listed ones, so an index below rows.size() means the same row in
// the view and in the library, and selected needs no conversion.
LibraryView viewOf(const Library& library) {
  LibraryView view;
  view.rows.reserve(library.rows.size() + library.removed.size());
  for (const auto& row : library.rows)
    view.rows.push_back(shown(*row, row->onFlash ? ShownRow::State::OnGadget : ShownRow::State::ToBeWritten));
  for (const auto& row : library.removed) view.rows.push_back(shown(*row, ShownRow::State::ToBeRemoved));
  view.selected = library.selected;
  view.changed = library.changed;
  view.saveable = saveable(selectedLibraryRow(library));
  return view;
}

// The view as the list is now, and the front-end told to show it again.
void publish(Library& library, const Port& port) {
  // Built before the lock is taken, so readers wait only for the move. ListChanged goes out after
  // the lock is released: a receiver that calls libraryView at once would otherwise block on it.
  LibraryView view = viewOf(library);
  {
    std::lock_guard<std::mutex> lock(library.viewLock);
    library.view = std::move(view);
  }
  portTell(port, ListChanged{});
}

int progressPosition(float fraction) {
  float position = fraction * 100.0f;
  // Written as a negation so that NaN gives 0 too. Both ends are handled before the cast, which is
  // undefined for a float out of int's range.
  if (!(position > 0.0f)) return 0;
  return position >= 100.0f ? 100 : static_cast<int>(position);
}

}  // namespace

std::string displayedText(const LibraryRow& row) {
  // A game's name from the flash is shown whole, even with a slash in it; only a path is cut to
  // its file name.
  if (row.onFlash) return row.text;
  // Paths of either system's form: the user may drop a file from a share.
  size_t slash = row.text.find_last_of("/\\");
  return slash == std::string::npos ? row.text : row.text.substr(slash + 1);
}

const char* gameKindName(int kind) {
  switch (kind) {
    case kKindFds: return "fds";
    case kKindGameDoctorWithSaver: return "gd+saver";
    case kKindGameDoctor: return "gd";
    default: return "?";
  }
}

// Case is ignored first, and a name that is the start of another comes before it. Names that
// differ in case alone are ordered by their bytes, "Abc" before "abc", so only identical names
// count as equal.
bool displayedBefore(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = folded(a[i]), y = folded(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The search needs sorted rows with no null pointer among them. A name already listed is not
// refused: the new row goes after its equals.
int insertLibraryRow(Library& library, std::unique_ptr<LibraryRow> row) {
  std::string text = displayedText(*row);
  auto& rows = library.rows;
  auto at = std::upper_bound(rows.begin(), rows.end(), text,
                             [](const std::string& t, const std::unique_ptr<LibraryRow>& r) {
                               return displayedBefore(t, displayedText(*r));
                             });
  int index = static_cast<int>(at - rows.begin());
  rows.insert(at, std::move(row));
  // Keeps the same row selected: with 2 selected, an insert at 2 makes it 3. No selection, -1,
  // stays -1, as index is never negative.
  if (library.selected >= index) ++library.selected;
  return index;
}

std::unique_ptr<LibraryRow> takeLibraryRow(Library& library, int index) {
  if (index < 0 || index >= static_cast<int>(library.rows.size())) return nullptr;
  std::unique_ptr<LibraryRow> row = std::move(library.rows[index]);
  library.rows.erase(library.rows.begin() + index);
  // Taking the selected row leaves none selected; taking one above it in the list moves the
  // selection up with its row.
  if (library.selected == index) {
    library.selected = -1;
  } else if (library.selected > index) {
    --library.selected;
  }
  return row;
}

void selectLibraryRow(Library& library, const Port& port, int index) {
  // An index out of range clears the selection, so callers may pass 0 for an empty list.
  library.selected = index >= 0 && index < static_cast<int>(library.rows.size()) ? index : -1;
  publish(library, port);
}

// For a selection the front-end already shows: the view is brought up to date in place, without
// the ListChanged that selectLibraryRow sends.
void noteLibrarySelection(Library& library, int index) {
  library.selected = index >= 0 && index < static_cast<int>(library.rows.size()) ? index : -1;
  std::lock_guard<std::mutex> lock(library.viewLock);
  library.view.selected = library.selected;
  library.view.saveable = saveable(selectedLibraryRow(library));
}

// The row stays the library's: the pointer is good until the row is taken or the list freed.
const LibraryRow* selectedLibraryRow(const Library& library) {
  if (library.selected < 0 || library.selected >= static_cast<int>(library.rows.size())) return nullptr;
  return library.rows[library.selected].get();
}

LibraryView libraryView(const Library& library) {
  // Held until the returned copy is made, so a publish can't change the view halfway through it.
  std::lock_guard<std::mutex> lock(library.viewLock);
  return library.view;
}

void freeLibraryRows(Library& library, const Port& port) {
  while (!library.rows.empty()) library.rows.pop_back();
  // The used sectors and the changed flag are left alone; loadLibraryList sets them afresh.
  library.selected = -1;
  library.removed.clear();
  publish(library, port);
}

int usagePosition(int used, int capacity) {
  // Avoids a division by zero: with no capacity known, anything used shows as full. Otherwise 45
  // of 60 sectors give 75.
  if (capacity <= 0) return used > 0 ? 100 : 0;
  return progressPosition(static_cast<float>(used) / static_cast<float>(capacity));
}

std::string librarySummary(const Library& library) {
  // Counts written games only, while the free sectors in the same text already leave out those of
  // rows waiting to be written.
  size_t games = std::count_if(library.rows.begin(), library.rows.end(), [](const auto& row) { return row->onFlash; });
  return std::to_string(games) + " games on the gadget, " + std::to_string(library.capacity - library.used) +
         " of " + std::to_string(library.capacity) + " sectors free.";
}

void showUsage(const Library& library, const Port& port) { portTell(port, Usage{library.used, library.capacity}); }

ProgressSpan progressTo(const Port& port) {
  ProgressSpan span;
  // The port is captured by value, as the callback outlives this call and may outlive the
  // reference.
  span.callback = [port](float fraction) { portTell(port, Progress{fraction}); };
  return span;
}
