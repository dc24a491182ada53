#include "library/library_edit.h"

#include <cstdarg>
#include <vector>

#include "core/log.h"
#include "core/replace_question.h"
#include "core/text.h"
#include "device/flash.h"
#include "disk/file_save.h"
#include "disk/image_files.h"
#include "disk/image_sides.h"
#include "library/image_path.h"
#include "library/library_ui.h"
#include "store/eraser.h"
#include "store/game_save.h"
#include "store/scan.h"
#include "store/store_error.h"

namespace {

void tellUser(const std::string& text) {
  MessageRequest request;
  request.text = text;
  request.icon = MessageIcon::Warning;
  libraryUiAskMessage(request);
}

// After a save or dump: the controls back as the list's state wants them.
void endFileOperation(bool usage) {
  libraryUiSetEditing(true);
  libraryUiSetApply(libraryState().changed, "Apply");
  updateSaveButton();
  if (usage) showUsage();
}

void beginFileOperation() {
  libraryUiSetEditing(false);
  libraryUiSetApply(false, "Apply");
  libraryUiSetSaveEnabled(false);
}

// Asks for the target; false when the user cancels or keeps an existing file.
bool askTarget(FileRequest request, std::string& path) {
  FileAnswer answer = libraryUiAskFile(request);
  if (!answer.accepted || answer.path.empty()) return false;
  if (!mayReplaceFile(answer.path, libraryUiAskMessage)) return false;
  path = answer.path;
  return true;
}

std::string formatMessage(const char* format, ...) LORIKEET_PRINTF(1, 2);
std::string formatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  return text;
}

int sectorsOf(ImageKind& kind, int sides, bool addSaver) {
  switch (kind) {
    case kKindGameDoctorWithSaver: return 17 * sides - 1;
    case kKindGameDoctor:
      if (!addSaver) return 17 * sides;
      kind = kKindGameDoctorWithSaver;
      return 17 * sides + 16;
    default: return 16 * sides;
  }
}

}  // namespace

bool addLibraryFile(const std::string& path, bool addSaver) {
  LibraryState& s = libraryState();
  if (imagePathTooLong(path)) {
    tellUser(imagePathTooLongMessage(path));
    return false;
  }
  ImageKind kind = checkGdFile(path);
  int sides = countSides(path);
  int sectors = sectorsOf(kind, sides, addSaver);
  auto row = std::make_unique<LibraryRow>();
  row->text = path;
  if (sectors > kMaxGameSectors) {
    libraryUiBlink();
    tellUser(formatMessage("%s needs %d sectors of flash; a game can take at most %d sectors.",
                           displayedText(*row).c_str(), sectors, kMaxGameSectors));
    return false;
  }
  if (sectors <= 0 || s.used + sectors > s.capacity) {
    libraryUiBlink();
    libraryUiRefused(sectors <= 0 ? displayedText(*row) + " is not a disk image."
                                  : formatMessage("%s needs %d sectors of flash; %d are free.",
                                                  displayedText(*row).c_str(), sectors,
                                                  s.capacity - s.used));
    return false;
  }
  row->entry.kind = static_cast<uint8_t>(kind);
  row->entry.sides = static_cast<uint8_t>(sides);
  row->entry.totalSectors = static_cast<uint8_t>(sectors);
  row->info = firstSideInfo(path);
  int index = insertLibraryRow(std::move(row));
  selectLibraryRow(index);
  s.used += sectors;
  showUsage();
  if (!s.changed) {
    s.changed = true;
    libraryUiSetApply(true, "Apply");
  }
  return true;
}

void removeLibraryRow(int index) {
  LibraryState& s = libraryState();
  std::unique_ptr<LibraryRow> row = takeLibraryRow(index);
  if (!row) return;
  s.used -= row->entry.totalSectors;
  showUsage();
  // Shown struck out until the Apply that deletes it.
  if (row->onFlash) s.removed.push_front(std::move(row));
  int count = static_cast<int>(s.rows.size());
  selectLibraryRow(index < count ? index : count - 1);
  if (!s.changed) {
    s.changed = true;
    libraryUiSetApply(true, "Apply");
  }
  updateSaveButton();
}

int saveSelectedGame(const LibraryRow& row) {
  if (!row.onFlash || row.entry.kind == kKindGameDoctor) return 0;
  FileRequest request;
  request.save = true;
  request.title = "Save";
  request.purpose = Purpose::SaveGame;
  request.name = cutToUtf16Units(displayedText(row), kLibraryTextUnits);
  if (row.entry.kind == kKindGameDoctorWithSaver) {
    request.name = withLastCharacter(request.name, 'S');
    request.filters = {{"Save disk (*.S)", "*.S"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = std::string(1, 'S');  // not "S": GCC 12 warns of an overlap there
  } else {
    request.filters = {{"FDS File (*.FDS)", "*.FDS"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "FDS";
  }
  std::string path;
  if (!askTarget(request, path)) return 0;
  beginFileOperation();
  stopEraser();
  ProgressSpan span;
  span.callback = showProgress;
  resetStoreError();
  bool saved = saveGame(path, row.entry, &span);
  startEraser();
  endFileOperation(true);
  if (!saved) {
    tellUser(formatMessage("%s was not saved: %s", row.text.c_str(), storeError()));
  } else {
    libraryUiTold("Saved " + path + ".");
  }
  return 0;
}

int dumpFlashInfo() {
  FileRequest request;
  request.save = true;
  request.title = "Save flash info";
  request.purpose = Purpose::SaveFlashInfo;
  request.name = "flashdump.bin";
  request.filters = {{"BIN File (*.BIN)", "*.BIN"}, {"All Files (*.*)", "*.*"}};
  request.defaultExtension = "BIN";
  std::string path;
  if (!askTarget(request, path)) return 0;
  beginFileOperation();
  stopEraser();
  FileSave save;
  if (beginSave(save, path)) {
    // A failed read leaves zeros: the dump shows what could be read.
    std::vector<uint8_t> menu(32768, 0);
    flashRead(menu.data(), 0x10000, static_cast<int>(menu.size()));
    saveBytes(save, menu.data(), menu.size());
    const GameTable& table = gameTable();
    saveBytes(save, reinterpret_cast<const uint8_t*>(table.games), size_t(table.count) * sizeof(GameEntry));
    finishSave(save, path);
  }
  startEraser();
  endFileOperation(false);
  if (!save.error.empty()) {
    tellUser(formatMessage("%s was not saved: %s", path.c_str(), save.error.c_str()));
  } else {
    libraryUiTold("Saved " + path + ".");
  }
  return 0;
}

