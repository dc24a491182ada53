#include "library/library_apply.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "disk/image_files.h"
#include "library/game_info.h"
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

// One Apply from its start to what it tells at its end.
struct ApplyRun {
  ApplyRun(Library& library, const Port& port) : library(library), port(port) {}
  Library& library;
  const Port& port;
  int total = 0;    // sectors of the new rows
  int written = 0;  // sectors of the new rows tried so far
  int last = -1;    // the last new row tried
  bool lastWritten = true;
  std::string lastReason;
  bool stopped = false;
  EarlyStop early;
  std::string reloadError;  // the list could not be read back: why
  // The new rows not written, kept for the next Apply.
  std::vector<std::unique_ptr<LibraryRow>> waiting;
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

// The games went to the flash but the list could not be read back: the
// menu is left as it was, marked out of date for the next connection.
std::string reloadFailedText(const ApplyRun& run) {
  std::string text = "Apply could not read the library back from the gadget after writing it: " + run.reloadError +
                     "\n\nEvery game written is on the flash, but the menu was not rewritten: it is marked out of "
                     "date, and Lorikeet writes it the next time it opens the gadget, or at the next Apply.";
  if (run.stopped) text += "\n\n" + stoppedText(run.early);
  return text;
}

bool stopAsked(const ApplyRun& run) { return run.library.stopRequest || portStopRequested(run.port); }

// Why a listed file did not load: it went, it can't be opened, or what is
// there now is not a disk image.
std::string unloadableReason(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(pathOf(path), error))
    return "the file is no longer there: it was moved or deleted after it was added.";
  if (std::FILE* file = openFile(path, "rb")) {
    std::fclose(file);
    return "the file is no longer a disk image.";
  }
  return std::string("the file can't be opened: ") + std::strerror(errno) + ".";
}

// Writes one new row; false with the reason when it could not be written.
bool writeRow(Connection& connection, const LibraryRow& row, const ProgressSpan& span, std::string& reason) {
  std::vector<TrackSlot> slots;
  ImageKind kind = kKindFds;
  int sides = loadImageSides(row.text, row.entry.kind == kKindGameDoctorWithSaver, slots, kind);
  if (sides <= 0) {
    reason = unloadableReason(row.text);
    return false;
  }
  resetStoreError();
  if (!writeGame(connection, slots.data(), row.text, sides, kind, &span)) {
    reason = storeError();
    if (reason.empty()) reason = "writing it to the flash failed.";
    return false;
  }
  return true;
}

void beginApply(ApplyRun& run) {
  portTell(run.port, Busy{true});
  portTell(run.port, Progress{0});
  stopEraser();
  // Until the menu is written again, a note on the PC says it is out of
  // date, so a cut anywhere in between is finished at the next connection.
  std::string noteError;
  if (!markMenuPending(run.library.connection->info.serialNumber, noteError)) logMessage("%s\n", noteError.c_str());
}

// Deletions first, so that their sectors are free for the new games. A
// failed one is listed again after the reload.
void deleteRemoved(ApplyRun& run) {
  auto& removed = run.library.removed;
  while (!removed.empty()) {
    std::unique_ptr<LibraryRow> row = std::move(removed.front());
    removed.pop_front();
    deleteGame(*run.library.connection, row->entry);
  }
}

void writeNewRow(ApplyRun& run, int index) {
  const LibraryRow& row = *run.library.rows[index];
  selectLibraryRow(run.library, run.port, index);
  ProgressSpan span = progressTo(run.port);
  span.base = static_cast<float>(run.written) / static_cast<float>(run.total);
  span.scale = static_cast<float>(row.entry.totalSectors) / static_cast<float>(run.total);
  run.last = index;
  run.lastWritten = writeRow(*run.library.connection, row, span, run.lastReason);
  if (!run.lastWritten) run.library.stopRequest = true;
  run.written += row.entry.totalSectors;
}

void writeNewRows(ApplyRun& run) {
  Library& library = run.library;
  for (const auto& row : library.rows)
    if (!row->onFlash) run.total += row->entry.totalSectors;
  // A stop asked for before here (during the eraser's stop or the
  // deletions) is kept: the loop below then writes nothing.
  library.busy = true;
  portTell(run.port, Busy{true});
  int n = static_cast<int>(library.rows.size());
  for (int i = 0; i < n && !stopAsked(run); ++i)
    if (!library.rows[i]->onFlash) writeNewRow(run, i);
}

// Read once the loop has ended: a Stop pressed after the last game's test
// still ended it. The games not written are taken off the list, to be put
// back after the reload.
void takeWhatWasNotWritten(ApplyRun& run) {
  Library& library = run.library;
  run.stopped = stopAsked(run);
  library.busy = false;
  portTell(run.port, Busy{true});
  if (!run.stopped) return;
  EarlyStop& early = run.early;
  early.after = run.last >= 0 && run.lastWritten;
  early.reason = run.lastWritten ? "Stop was pressed." : run.lastReason;
  std::vector<int> waitingAt;
  int n = static_cast<int>(library.rows.size());
  for (int j = early.after ? run.last + 1 : std::max(run.last, 0); j < n; ++j) {
    if (library.rows[j]->onFlash) continue;
    early.notWritten.push_back(displayedText(*library.rows[j]));
    waitingAt.push_back(j);
  }
  early.game = run.last >= 0 ? displayedText(*library.rows[run.last])
               : early.notWritten.empty() ? std::string() : early.notWritten.front();
  for (int j : waitingAt) run.waiting.push_back(std::move(library.rows[j]));
}

void reloadAndRebuildMenu(ApplyRun& run) {
  freeLibraryRows(run.library, run.port);
  if (!loadLibraryList(run.library, run.port)) {
    run.reloadError = storeError();
    startEraser(run.library.connection);
    return;
  }
  menuBegin();
  for (const auto& row : run.library.rows) menuAddGame(row->entry);
  if (menuFinish(*run.library.connection, run.port)) clearMenuPending(run.library.connection->info.serialNumber);
  startEraser(run.library.connection);
}

// The games not written stay on the list, to be written by the next Apply.
void keepWhatWaits(ApplyRun& run) {
  for (auto& row : run.waiting) {
    run.library.used += row->entry.totalSectors;
    insertLibraryRow(run.library, std::move(row));
    run.library.changed = true;
  }
  run.waiting.clear();
}

void endApply(ApplyRun& run) {
  selectLibraryRow(run.library, run.port, 0);
  portTell(run.port, BarState{BarLook::Normal});
  portTell(run.port, Busy{false});
  showUsage(run.library, run.port);
  if (!run.reloadError.empty()) {
    MessageRequest request;
    request.text = reloadFailedText(run);
    request.icon = MessageIcon::Error;
    request.purpose = Purpose::StoreWarning;
    portAsk(run.port, request);
    return;
  }
  // A Stop on the last new game lost nothing: only a loss is worth a box.
  if (run.stopped && !run.early.notWritten.empty()) {
    MessageRequest request;
    request.text = stoppedText(run.early);
    request.icon = MessageIcon::Warning;
    request.purpose = Purpose::StopEarly;
    portAsk(run.port, request);
  } else {
    portTell(run.port, StatusText{librarySummary(run.library)});
  }
}

}  // namespace

bool loadLibraryList(Library& library, const Port& port) {
  library.used = 0;
  library.removed.clear();
  library.changed = false;
  library.busy = false;
  library.capacity = library.connection->info.capacitySectors;
  const bool scanned = scanGames(*library.connection);
  if (scanned) {
    const GameTable& table = gameTable();
    for (int i = 0; i < table.count; ++i) {
      auto row = std::make_unique<LibraryRow>();
      row->onFlash = true;
      row->entry = table.games[i];
      row->info = flashGameInfo(*library.connection, row->entry);
      row->text = cutToUtf16Units(std::string(row->entry.name), kLibraryTextUnits);
      library.used += row->entry.totalSectors;
      insertLibraryRow(library, std::move(row));
    }
  } else {
    // Nothing can be added to a library that could not be read.
    library.used = library.capacity;
    portTell(port, BarState{BarLook::Error});
  }
  selectLibraryRow(library, port, 0);
  showUsage(library, port);
  return scanned;
}

int applyLibrary(Library& library, const Port& port) {
  ApplyRun run(library, port);
  beginApply(run);
  deleteRemoved(run);
  writeNewRows(run);
  takeWhatWasNotWritten(run);
  reloadAndRebuildMenu(run);
  keepWhatWaits(run);
  endApply(run);
  return 0;
}
