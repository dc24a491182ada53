#include "library/library_apply.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "disk/image_files.h"
#include "library/game_info.h"
#include "library/library_list.h"
#include "library/library_ui.h"
#include "store/eraser.h"
#include "store/game_io.h"
#include "store/menu_builder.h"
#include "store/scan.h"
#include "store/store_error.h"

namespace {

// Why an Apply ended before its last new game, for the user.
struct EarlyStop {
  std::string game;    // the file it stopped at (or after, for Stop)
  std::string reason;
  bool after = false;  // the game itself was written
  std::vector<std::string> notWritten;
};

std::string stoppedText(const EarlyStop& stop) {
  std::string text = std::string("Apply stopped ") + (stop.after ? "after " : "at ") + stop.game + ": " +
                     stop.reason;
  if (!stop.notWritten.empty()) {
    text += "\n\nThese games were not written:";
    for (const std::string& name : stop.notWritten) text += "\n" + name;
  }
  return text;
}

// Writes one new row; false with the reason when it could not be written.
bool writeRow(const LibraryRow& row, const ProgressSpan& span, std::string& reason) {
  std::vector<TrackSlot> slots;
  ImageKind kind = kKindFds;
  int sides = loadImageSides(row.text, row.entry.kind == kKindGameDoctorWithSaver, slots, kind);
  if (sides <= 0) {
    reason = "the file can no longer be read as a disk image.";
    return false;
  }
  resetStoreError();
  if (!writeGame(slots.data(), row.text, sides, kind, &span)) {
    reason = storeError();
    if (reason.empty()) reason = "writing it to the flash failed.";
    return false;
  }
  return true;
}

}  // namespace

void loadLibraryList() {
  LibraryState& s = libraryState();
  s.used = 0;
  s.removed.clear();
  s.changed = false;
  s.busy = false;
  s.capacity = deviceInfo.capacitySectors;
  libraryUiSetApply(false, "Apply");
  if (scanGames()) {
    const GameTable& table = gameTable();
    for (int i = 0; i < table.count; ++i) {
      auto row = std::make_unique<LibraryRow>();
      row->onFlash = true;
      row->entry = table.games[i];
      row->info = flashGameInfo(row->entry);
      row->text = cutToUtf16Units(std::string(row->entry.name), kLibraryTextUnits);
      s.used += row->entry.totalSectors;
      insertLibraryRow(std::move(row));
    }
    selectLibraryRow(0);
  } else {
    // Nothing can be added to a library that could not be read.
    s.used = s.capacity;
    libraryUiSetBarRed(true);
  }
  // Clicks made while the page was busy went to disabled controls, which
  // drop them: none is left to replay here.
  showUsage();
}

int applyLibrary() {
  LibraryState& s = libraryState();
  int n = static_cast<int>(s.rows.size());
  libraryUiSetEditing(false);
  libraryUiSetApply(false, "Apply");
  libraryUiSetSaveEnabled(false);
  libraryUiSetBar(0);

  stopEraser();

  // Until the menu is written again, a note on the PC says it is out of
  // date, so a cut anywhere in between is finished at the next connection.
  std::string noteError;
  if (!markMenuPending(deviceInfo.serialNumber, noteError)) logMessage("%s\n", noteError.c_str());

  // Deletions first, so that their sectors are free for the new games. A
  // failed one is listed again after the reload.
  while (!s.removed.empty()) {
    std::unique_ptr<LibraryRow> row = std::move(s.removed.front());
    s.removed.pop_front();
    deleteGame(row->entry);
  }

  int total = 0;
  for (const auto& row : s.rows)
    if (!row->onFlash) total += row->entry.totalSectors;

  // A stop asked for before here (during the eraser's stop or the
  // deletions) is kept: the loop below then writes nothing.
  s.busy = true;
  libraryUiSetApply(true, "Stop");

  int last = -1;  // the last new row tried
  bool lastWritten = true;
  std::string lastReason;
  int written = 0;
  for (int i = 0; i < n && !s.stopRequest; ++i) {
    const LibraryRow& row = *s.rows[i];
    if (row.onFlash) continue;
    selectLibraryRow(i);
    ProgressSpan span;
    span.callback = showProgress;
    span.base = static_cast<float>(written) / static_cast<float>(total);
    span.scale = static_cast<float>(row.entry.totalSectors) / static_cast<float>(total);
    last = i;
    lastWritten = writeRow(row, span, lastReason);
    if (!lastWritten) s.stopRequest = true;
    written += row.entry.totalSectors;
  }

  // Read once the loop has ended: a Stop pressed after the last game's test
  // still ended it.
  EarlyStop early;
  bool stopped = s.stopRequest;
  // The games not written stay on the list, to be written by the next Apply.
  std::vector<int> waitingAt;
  if (stopped) {
    early.after = last >= 0 && lastWritten;
    early.reason = lastWritten ? "Stop was pressed." : lastReason;
    for (int j = early.after ? last + 1 : std::max(last, 0); j < n; ++j) {
      if (s.rows[j]->onFlash) continue;
      early.notWritten.push_back(displayedText(*s.rows[j]));
      waitingAt.push_back(j);
    }
    early.game = last >= 0 ? displayedText(*s.rows[last])
                 : early.notWritten.empty() ? std::string() : early.notWritten.front();
  }

  libraryUiSetApply(false, "Apply");
  s.busy = false;

  std::vector<std::unique_ptr<LibraryRow>> waiting;
  for (int j : waitingAt) waiting.push_back(std::move(s.rows[j]));
  freeLibraryRows();
  loadLibraryList();

  menuBegin();
  for (const auto& row : s.rows) menuAddGame(row->entry);
  if (menuFinish(Port{})) clearMenuPending(deviceInfo.serialNumber);

  startEraser();

  for (auto& row : waiting) {
    s.used += row->entry.totalSectors;
    insertLibraryRow(std::move(row));
    s.changed = true;
  }

  libraryUiSetEditing(true);
  libraryUiSetApply(s.changed, "Apply");
  selectLibraryRow(0);
  updateSaveButton();
  libraryUiSetBarRed(false);
  showUsage();

  // A Stop on the last new game lost nothing: only a loss is worth a box.
  if (stopped && !early.notWritten.empty()) {
    MessageRequest request;
    request.text = stoppedText(early);
    request.icon = MessageIcon::Warning;
    libraryUiAskMessage(request);
  } else {
    libraryUiTold(librarySummary());
  }
  return 0;
}
