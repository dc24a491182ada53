/*
 * Adds files to the library list, takes rows off it, and copies data from the flash into files.
 * Adding and removing change only the list in memory and its count of used sectors; the flash
 * follows later, when applyLibrary carries the list out. The save and the dump ask for their
 * target first, then keep the eraser stopped while they read the flash, and start it again before
 * they tell the result. Questions, refusals and results go through the Port.
 */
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
#include "store/eraser.h"
#include "store/game_save.h"
#include "store/scan.h"
#include "store/store_error.h"

namespace {

MessageRequest warning(const std::string& text, Purpose purpose = Purpose::Other) {
  MessageRequest request;
  request.text = text;
  request.icon = MessageIcon::Warning;
  request.purpose = purpose;
  return request;
}

void tellUser(const Port& port, const std::string& text) { portAsk(port, warning(text)); }

// The file is not taken: said on the status line (with the bar's blink)
// and, when the user must see it, in a box as well.
void refuse(const Port& port, const std::string& reason, bool inABox) {
  portTell(port, StatusText{reason, true});
  if (inABox) portAsk(port, warning(reason, Purpose::RefusedInput));
}

// Asks for the target; false when the user cancels or keeps an existing file.
bool askTarget(const Port& port, const FileRequest& request, std::string& path) {
  FileAnswer answer = portAskFile(port, request);
  if (!answer.accepted || answer.path.empty()) return false;
  if (!mayReplaceFile(answer.path, port)) return false;
  // Written only once the target is agreed, so a false return leaves the caller's path as it was.
  path = answer.path;
  return true;
}

// The arguments are variadic: pass c_str(), since a std::string can't be read by a %s.
std::string formatMessage(const char* format, ...) LORIKEET_PRINTF(1, 2);
std::string formatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  return text;
}

// May turn kind into the saver kind, so the caller must store kind after this call. A Game Doctor
// side takes 17 sectors and a saver side 16: 3 sides with the saver among them come to 17 * 3 - 1
// = 50, the same as 2 sides that get a saver added, 17 * 2 + 16 = 50.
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

// Why a file of this many sectors cannot be added; empty when it fits.
std::string whyNotTaken(const Library& library, const std::string& name, int sectors, bool& inABox) {
  // Too big for one game is tested first and is the one refusal that asks for a box: removing
  // other games would not help such a file.
  inABox = sectors > kMaxGameSectors;
  if (inABox)
    return formatMessage("%s needs %d sectors of flash; a game can take at most %d sectors.", name.c_str(), sectors,
                         kMaxGameSectors);
  if (sectors <= 0) return name + " is not a disk image.";
  int free = library.capacity - library.used;
  // A file that takes exactly what is left fits: with 84 of 100 sectors used, 16 are taken and 17
  // refused.
  if (sectors > free) return formatMessage("%s needs %d sectors of flash; %d are free.", name.c_str(), sectors, free);
  return "";
}

FileRequest saveGameRequest(const LibraryRow& row) {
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
  return request;
}

FileRequest dumpRequest() {
  FileRequest request;
  request.save = true;
  request.title = "Save flash info";
  request.purpose = Purpose::SaveFlashInfo;
  request.name = "flashdump.bin";
  request.filters = {{"BIN File (*.BIN)", "*.BIN"}, {"All Files (*.*)", "*.*"}};
  request.defaultExtension = "BIN";
  return request;
}

// The menu area and the game table, to a file saved as every file is.
std::string writeDump(Connection& connection, const std::string& path) {
  // The error text is the whole result: dumpFlashInfo takes an empty one as success. If the save
  // can't begin, the flash is not read at all.
  FileSave save;
  if (beginSave(save, path)) {
    // A failed read leaves zeros: the dump shows what could be read.
    std::vector<uint8_t> menu(32768, 0);
    flashRead(connection, menu.data(), 0x10000, static_cast<int>(menu.size()));
    saveBytes(save, menu.data(), menu.size());
    const GameTable& table = gameTable();
    // The entries are written as they lie in memory, so a change to GameEntry changes the dump's
    // format too. No scan is made here: the table is the one gameTable() holds already.
    saveBytes(save, reinterpret_cast<const uint8_t*>(table.games), size_t(table.count) * sizeof(GameEntry));
    finishSave(save, path);
  }
  return save.error;
}

// What a save or dump came to, once the front-end's controls are back.
void tellSaved(const Port& port, bool saved, const std::string& what, const std::string& path,
               const std::string& error) {
  if (saved) {
    portTell(port, StatusText{"Saved " + path + "."});
  } else {
    tellUser(port, formatMessage("%s was not saved: %s", what.c_str(), error.c_str()));
  }
}

}  // namespace

bool addLibraryFile(Library& library, const Port& port, const std::string& path, bool addSaver) {
  // Tested before the file is looked at, and told in a box of its own, not through refuse().
  if (imagePathTooLong(path)) {
    tellUser(port, imagePathTooLongMessage(path));
    return false;
  }
  ImageKind kind = checkGdFile(path);
  int sides = countSides(path);
  int sectors = sectorsOf(kind, sides, addSaver);
  auto row = std::make_unique<LibraryRow>();
  row->text = path;
  bool inABox = false;
  std::string refusal = whyNotTaken(library, displayedText(*row), sectors, inABox);
  if (!refusal.empty()) {
    refuse(port, refusal, inABox);
    return false;
  }
  // The kind, not addSaver, is what the row keeps: the Apply loads the sides with a saver when it
  // finds the saver kind here.
  row->entry.kind = static_cast<uint8_t>(kind);
  row->entry.sides = static_cast<uint8_t>(sides);
  // The field is one byte wide. whyNotTaken has held the count to kMaxGameSectors by now; a limit
  // above 255 would let it be cut here.
  row->entry.totalSectors = static_cast<uint8_t>(sectors);
  row->info = firstSideInfo(path);
  int index = insertLibraryRow(library, std::move(row));
  library.used += sectors;
  library.changed = true;
  // Selecting also publishes the list, so it comes after the count and the changed flag are set.
  selectLibraryRow(library, port, index);
  showUsage(library, port);
  return true;
}

void removeLibraryRow(Library& library, const Port& port, int index) {
  std::unique_ptr<LibraryRow> row = takeLibraryRow(library, index);
  if (!row) return;
  // The sectors count as free at once, before the game is deleted, so new files can be added in
  // their place. That holds because the Apply deletes before it writes.
  library.used -= row->entry.totalSectors;
  // Shown struck out until the Apply that deletes it.
  if (row->onFlash) library.removed.push_front(std::move(row));
  library.changed = true;
  int count = static_cast<int>(library.rows.size());
  // The row that followed has moved up into this index. With the last one gone the new last is
  // selected: removing index 2 of 3 selects 1. An emptied list gives -1, which selects nothing.
  selectLibraryRow(library, port, index < count ? index : count - 1);
  showUsage(library, port);
}

int saveSelectedGame(const Library& library, const Port& port, const LibraryRow& row) {
  // The same condition as saveable() in the list's view, tested again for callers that don't go by
  // the view.
  if (!row.onFlash || row.entry.kind == kKindGameDoctor) return 0;
  std::string path;
  if (!askTarget(port, saveGameRequest(row), path)) return 0;
  portTell(port, Busy{true});
  // The eraser stops only after the target is chosen, so a cancelled question leaves it running
  // and Busy untold. Each path from here on must reach startEraser and Busy{false}.
  stopEraser();
  ProgressSpan span = progressTo(port);
  // Without this, a failed save could be explained with the reason of an earlier failure.
  resetStoreError();
  bool saved = saveGame(*library.connection, path, row.entry, &span);
  startEraser(library.connection);
  portTell(port, Busy{false});
  showUsage(library, port);
  tellSaved(port, saved, row.text, path, storeError());
  return 0;
}

int dumpFlashInfo(const ConnectionRef& connection, const Port& port) {
  std::string path;
  if (!askTarget(port, dumpRequest(), path)) return 0;
  portTell(port, Busy{true});
  stopEraser();
  std::string error = writeDump(*connection, path);
  startEraser(connection);
  portTell(port, Busy{false});
  // The path stands in for the name as well: a failure reads "<path> was not saved: ...".
  tellSaved(port, error.empty(), path, path, error);
  return 0;
}
