#include "library/library_list.h"

#include <algorithm>
#include <cctype>

#include "disk/side.h"
#include "library/library_ui.h"

namespace {

LibraryState state;

char folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

ShownRow shown(const LibraryRow& row, ShownRow::State st) {
  ShownRow out;
  out.name = displayedText(row);
  out.kind = gameKindName(row.entry.kind);
  if (row.info.valid) {
    out.gameCode = row.info.gameCode;
    out.version = std::to_string(row.info.version);
    out.disk = std::to_string(row.info.diskNumber + 1);
    out.side = sideLetter(row.info.side);
  }
  out.sides = row.entry.sides;
  out.sectors = row.onFlash ? gameSectorCount(row.entry) : row.entry.totalSectors;
  out.state = st;
  return out;
}

void showRows() {
  std::vector<ShownRow> rows;
  rows.reserve(state.rows.size() + state.removed.size());
  for (const auto& row : state.rows)
    rows.push_back(shown(*row, row->onFlash ? ShownRow::State::OnGadget : ShownRow::State::ToBeWritten));
  for (const auto& row : state.removed) rows.push_back(shown(*row, ShownRow::State::ToBeRemoved));
  libraryUiShowRows(rows, state.selected);
}

}  // namespace

LibraryState& libraryState() { return state; }

void resetLibraryState() {
  state.rows.clear();
  state.removed.clear();
  state.selected = -1;
  state.used = 0;
  state.capacity = 0;
  state.changed = false;
  state.busy = false;
  state.stopRequest = false;
}

std::string displayedText(const LibraryRow& row) {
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

bool displayedBefore(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = folded(a[i]), y = folded(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

int insertLibraryRow(std::unique_ptr<LibraryRow> row) {
  std::string text = displayedText(*row);
  auto at = std::upper_bound(state.rows.begin(), state.rows.end(), text,
                             [](const std::string& t, const std::unique_ptr<LibraryRow>& r) {
                               return displayedBefore(t, displayedText(*r));
                             });
  int index = static_cast<int>(at - state.rows.begin());
  state.rows.insert(at, std::move(row));
  if (state.selected >= index) ++state.selected;
  return index;
}

std::unique_ptr<LibraryRow> takeLibraryRow(int index) {
  if (index < 0 || index >= static_cast<int>(state.rows.size())) return nullptr;
  std::unique_ptr<LibraryRow> row = std::move(state.rows[index]);
  state.rows.erase(state.rows.begin() + index);
  if (state.selected == index) {
    state.selected = -1;
  } else if (state.selected > index) {
    --state.selected;
  }
  return row;
}

void selectLibraryRow(int index) {
  state.selected = index >= 0 && index < static_cast<int>(state.rows.size()) ? index : -1;
  showRows();
}

const LibraryRow* selectedLibraryRow() {
  if (state.selected < 0 || state.selected >= static_cast<int>(state.rows.size())) return nullptr;
  return state.rows[state.selected].get();
}

void freeLibraryRows() {
  while (!state.rows.empty()) state.rows.pop_back();
  state.selected = -1;
  state.removed.clear();
  showRows();
}

void updateSaveButton() {
  const LibraryRow* row = selectedLibraryRow();
  libraryUiSetSaveEnabled(row && row->onFlash && row->entry.kind != kKindGameDoctor);
}

int usagePosition(int used, int capacity) {
  if (capacity <= 0) return used > 0 ? 100 : 0;
  return progressPosition(static_cast<float>(used) / static_cast<float>(capacity));
}

int progressPosition(float fraction) {
  float position = fraction * 100.0f;
  if (!(position > 0.0f)) return 0;
  return position >= 100.0f ? 100 : static_cast<int>(position);
}

std::string librarySummary() {
  size_t games = std::count_if(state.rows.begin(), state.rows.end(), [](const auto& row) { return row->onFlash; });
  return std::to_string(games) + " games on the gadget, " + std::to_string(state.capacity - state.used) + " of " +
         std::to_string(state.capacity) + " sectors free.";
}

void showUsage() {
  libraryUiSetBar(usagePosition(state.used, state.capacity));
  libraryUiShowUsage(state.used, state.capacity);
}

void showProgress(float fraction) { libraryUiSetBar(progressPosition(fraction)); }
