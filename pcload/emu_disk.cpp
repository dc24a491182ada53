// Putting the current side into the buffer the gadget streams, and storing
// what the game wrote back into the image file.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/log.h"
#include "core/paths.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/request_retry.h"
#include "device/transport.h"
#include "disk/file_save.h"
#include "disk/image_files.h"
#include "disk/qd_image.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "pcload/emu_state.h"

namespace {

// A QD file's side, as the FDS side the rest of the emulation works on.
bool readQdSide(std::FILE* file, const EmuOrigin& origin, uint8_t* fdsSide) {
  std::vector<uint8_t> side(kQdSideSize, 0);
  long at = static_cast<long>(origin.side) * kQdSideSize;
  // A file that ends inside its last side reads as zeros there.
  if (std::fseek(file, at, SEEK_SET) != 0 || std::fread(side.data(), 1, side.size(), file) == 0) return false;
  QdSideLoss loss;
  std::string error;
  return fdsSideFromQd(side.data(), fdsSide, loss, error);
}

// The side of origin into side (kDiskSideSize bytes); learns the file's header size.
bool readFdsSide(EmuOrigin& origin, uint8_t* side) {
  std::FILE* file = openFile(origin.path, "rb");
  if (!file) return false;
  uint8_t head[kDiskInfoLength + 3] = {};
  bool ok = std::fread(head, 1, sizeof head, file) == sizeof head;
  if (ok && isQdImage(head, sizeof head)) {
    origin.fdsHeaderSize = 0;
    ok = readQdSide(file, origin, side);
  } else if (ok) {
    origin.fdsHeaderSize = head[0] == 'F' ? 16 : 0;
    long at = static_cast<long>(origin.side) * kDiskSideSize + origin.fdsHeaderSize;
    ok = std::fseek(file, at, SEEK_SET) == 0 &&
         std::fread(side, 1, kDiskSideSize, file) == static_cast<size_t>(kDiskSideSize);
  }
  std::fclose(file);
  return ok;
}

// Up to capacity bytes of the file into data; bytes read, -1 when the file
// does not open.
int readGameDoctorSide(const std::string& path, uint8_t* data, size_t capacity) {
  std::FILE* file = openFile(path, "rb");
  if (!file) return -1;
  size_t got = std::fread(data, 1, capacity, file);
  std::fclose(file);
  return static_cast<int>(got);
}

// The buffer gets a new side: until it is whole it is the side of no file.
bool encoded(EmuState& s, const EmuOrigin& origin, int used) {
  s.status.origin = EmuOrigin{};
  if (used <= 0) return false;
  s.status.origin = origin;
  s.status.sideLength = used;
  return true;
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(pathOf(path), ec));
}

bool saveWhole(const std::string& path, const uint8_t* data, size_t length, std::string& reason) {
  FileSave save;
  bool ok = beginSave(save, path) && saveBytes(save, data, length) && finishSave(save, path);
  if (!ok) {
    reason = save.error;
    abandonSave(save);
  }
  return ok;
}

// A save that is not stored in its image is kept beside it under a name of
// its own, so nothing the game wrote is lost.
void keepBeside(EmuState& s, const std::string& path, const uint8_t* data, int length) {
  for (int n = 1; n < 1000; ++n) {
    std::string name = path + ".save-" + std::to_string(n);
    if (fileExists(name)) continue;
    std::string reason;
    if (saveWhole(name, data, static_cast<size_t>(length), reason)) {
      emuLog(s, "The game's save is kept in %s\n", name.c_str());
    } else {
      emuLog(s, "Can't keep the game's save in %s: %s\n", name.c_str(), reason.c_str());
    }
    return;
  }
  emuLog(s, "Can't keep the game's save beside %s: too many saves are kept there\n", path.c_str());
}

// Before the first save-back into a file its original is kept beside it,
// once: a game that writes garbage cannot take the user's only copy.
bool keepOriginal(EmuState& s, const std::string& path, const std::vector<uint8_t>& original) {
  std::string copy = path + ".bak";
  if (fileExists(copy)) return true;
  std::string reason;
  if (!saveWhole(copy, original.data(), original.size(), reason)) {
    emuLog(s, "Can't keep a copy of the original in %s: %s\n", copy.c_str(), reason.c_str());
    return false;
  }
  emuLog(s, "The original is kept in %s\n", copy.c_str());
  return true;
}

// The new contents go to a temporary file that replaces the image only when
// every byte is written: a failed save leaves the image as it was.
bool storeSide(EmuState& s, const EmuOrigin& origin, const uint8_t* data, int length) {
  const std::string& path = origin.path;
  std::vector<uint8_t> contents;
  bool exists = fileExists(path);
  int fileLength = 0;
  // Only the saver side may be created; the other sides are written into
  // their files, which must exist.
  if (exists && !readWholeFile(contents, path, &fileLength)) {
    emuLog(s, "Can't write to file.\n");
    return false;
  }
  if (!exists && origin.kind != kKindGameDoctorWithSaver) {
    emuLog(s, "Can't write to file.\n");
    return false;
  }
  if (exists && !keepOriginal(s, path, contents)) return false;
  size_t at = 0;
  std::vector<uint8_t> qd;
  if (origin.kind == kKindFds && isQdImage(contents.data(), fileLength)) {
    // A QD file takes the side back in its own form, the checksums made.
    qd.resize(kQdSideSize);
    std::string reason;
    if (length != kDiskSideSize || !qdSideFromFds(data, qd.data(), reason)) {
      emuLog(s, "Can't write to file.\n");
      emuLog(s, "%s is left as it was: the side does not fit a QD side%s%s\n", path.c_str(),
             reason.empty() ? "" : ": ", reason.c_str());
      return false;
    }
    at = static_cast<size_t>(origin.side) * kQdSideSize;
    data = qd.data();
    length = kQdSideSize;
  } else if (origin.kind == kKindFds) {
    at = static_cast<size_t>(origin.side) * kDiskSideSize + origin.fdsHeaderSize;
  } else if (origin.kind == kKindGameDoctorWithSaver) {
    contents.clear();
  }
  if (contents.size() < at + length) contents.resize(at + length, 0);
  std::copy(data, data + length, contents.begin() + at);
  std::string reason;
  if (!saveWhole(path, contents.data(), contents.size(), reason)) {
    emuLog(s, "Can't write to file.\n");
    emuLog(s, "%s is left as it was: %s\n", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool pageMarked(const uint8_t* pages, int page) { return (pages[page / 8] >> (page % 8)) & 1; }

// Reads the pages the RAM adapter wrote into slot and gives the gadget's
// flash back what backup holds of them. The map, once fetched, lives in
// unsaved until every page is in: a failed request leaves the rest to the
// next try. A refused map fetch leaves the gadget's marks as they were.
bool collectWrittenPages(Connection& connection, TrackSlot& slot, const uint8_t* backup, EmuUnsaved& unsaved) {
  if (!unsaved.pending) {
    uint8_t map[32];
    if (!retried([&] { return dev_emuDirtyMap(connection, map); })) return false;
    std::copy(std::begin(map), std::end(map), unsaved.pages);
    unsaved.pending = true;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(&slot);
  for (int page = 0; page < 256; ++page) {
    if (!pageMarked(unsaved.pages, page)) continue;
    uint32_t address = static_cast<uint32_t>(page) * 256;
    if (!flashRead(connection, bytes + address, address, 256)) return false;
    // The gadget's library may live in these pages: they get back what they
    // held. The same bytes again change nothing, so a refusal is tried again.
    if (connection.info.pageErasable && !retried([&] { return pageWrite(connection, address, backup + address); }))
      return false;
    unsaved.pages[page / 8] &= static_cast<uint8_t>(~(1u << (page % 8)));
  }
  return true;
}

// The names of the side's files whose blocks lie in a marked page.
std::vector<std::string> filesInPages(const EmuOrigin& origin, const uint8_t* pages) {
  std::vector<std::string> names;
  for (const TrackFilePlace& file : origin.files) {
    const int first = (kSlotHeaderSize + file.headerAt) / 256;
    const int last = (kSlotHeaderSize + file.dataAt + file.dataLength + 2) / 256;
    for (int page = first; page <= std::min(last, 255); ++page) {
      if (!pageMarked(pages, page)) continue;
      std::string name = file.name;
      while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
      names.push_back(name.empty() ? std::string("(unnamed)") : name);
      break;
    }
  }
  return names;
}

}  // namespace

std::string readOnlyImageMessage(const std::string& path) {
  return path + " is read-only, so the game's saves cannot be stored; make it writable or serve a copy";
}

std::string readOnlyImageFile(const std::string& path, bool addSaver) {
  if (fileIsReadOnly(path)) return path;
  ImageKind kind = checkGdFile(path);
  if (kind == kKindFds) return {};
  // Every file of a Game Doctor set takes saves: its sides and its save side.
  int sides = countSides(path) + (kind == kKindGameDoctor && addSaver ? 1 : 0);
  std::string name = path;
  for (int side = 1; side < sides; ++side) {
    name = nextSideName(name);
    if (fileIsReadOnly(name)) return name;
  }
  std::string companion = companionName(path);
  return fileIsReadOnly(companion) ? companion : std::string();
}

FileIdentity fileIdentity(const std::string& path) {
  std::error_code ec;
  FileIdentity identity;
  // Through links: the file that holds the side is what counts.
  const std::filesystem::path file = pathOf(path);
  if (!std::filesystem::is_regular_file(file, ec)) return identity;
  uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return identity;
  auto modified = std::filesystem::last_write_time(file, ec);
  if (ec) return identity;
  identity.exists = true;
  identity.size = size;
  identity.modified = static_cast<int64_t>(modified.time_since_epoch().count());
  return identity;
}

bool loadDisk(EmuState& s) {
  EmuOrigin origin;
  origin.loaded = true;
  origin.path = s.status.path;
  origin.kind = s.status.kind;
  origin.side = s.status.currentSide;
  origin.noSave = s.status.noSave;
  // Taken before the read: a write by another program from here on makes
  // the save refuse rather than overwrite it.
  origin.identity = fileIdentity(origin.path);
  if (s.status.kind == kKindFds) {
    if (!readFdsSide(origin, s.fileBuffer)) return false;
    s.status.fdsHeaderSize = origin.fdsHeaderSize;
    origin.files = fdsTrackFiles(s.fileBuffer, kTrackAreaSize);
    return encoded(s, origin, fdsSideToTrack(s.buffer.track, s.fileBuffer, kTrackAreaSize));
  }
  int length = readGameDoctorSide(origin.path, s.fileBuffer, sizeof s.fileBuffer);
  if (length == 0) return false;
  if (length > 0) {
    origin.files = gdTrackFiles(s.fileBuffer, kTrackAreaSize, length);
    return encoded(s, origin, gdSideToTrack(s.buffer.track, s.fileBuffer, kTrackAreaSize, length));
  }
  if (s.status.kind != kKindGameDoctorWithSaver || s.status.currentSide != 0 || s.status.path.empty()) return false;
  // The set has no save side yet: the built-in one, named after the game.
  nameSaverSide(gdSideName(s.status.path, 'A'), s.saverSide);
  origin.files = gdTrackFiles(s.saverSide, kTrackAreaSize, kSaverImageSize);
  return encoded(s, origin, gdSideToTrack(s.buffer.track, s.saverSide, kTrackAreaSize, kSaverImageSize));
}

std::string lostSaveText(const EmuState& s) {
  const EmuOrigin& origin = s.status.origin;
  std::string text = "The game's save to side " + std::to_string(origin.side + 1) + " of " + origin.path +
                     " is lost: the gadget stopped answering before the pages the console wrote could be read";
  std::vector<std::string> files = filesInPages(origin, s.unsaved.pages);
  if (!files.empty()) {
    // Pages are what the gadget marks: a page may hold the end of one file
    // and the start of the next.
    text += " (it wrote to the pages of ";
    for (size_t i = 0; i < files.size(); ++i) text += (i ? ", " : "") + files[i];
    text += ")";
  }
  return text + "; the file holds the side as it was before this save.";
}

bool saveDisk(EmuState& s) {
  emuTrace(s, "saving\n");
  if (s.unsaved.tries++ == 0) emuLog(s, "The game saves to %s\n", s.narration.sideText.c_str());
  if (!collectWrittenPages(*s.connection, s.buffer, s.flashBackup, s.unsaved)) {
    if (s.unsaved.pending && s.unsaved.tries == 1)
      emuLog(s, "The gadget refused a request while the save was read; it is tried again\n");
    return false;
  }
  s.unsaved = EmuUnsaved{};
  auto* buffer = reinterpret_cast<uint8_t*>(&s.buffer);
  std::fill(std::begin(s.buffer.header), std::end(s.buffer.header), 0);
  trackToSymbols(buffer);
  const EmuOrigin& origin = s.status.origin;
  const uint8_t* result = nullptr;
  int format = origin.kind == kKindFds ? kFormatFds : kFormatGameDoctor;
  int length = block_decode(format, &result, symbolBuffer(), kSlotSymbols);
  if (!origin.loaded) {
    emuLog(s, "The game's save is not stored: no side of an image was loaded\n");
    return false;
  }
  const char* path = origin.path.c_str();
  if (origin.noSave) {
    emuLog(s, "The game's save is not stored: %s is served without saves\n", path);
    return false;
  }
  const DecodeEnd& end = lastDecodeEnd();
  if (length <= 0 || !end.whole) {
    emuLog(s, "The game's save is not stored in %s: block %d, %s\n", path, end.badBlock, end.what.c_str());
    if (length > 0) keepBeside(s, origin.path, result, length);
    return false;
  }
  if (fileIdentity(origin.path) != origin.identity) {
    emuLog(s, "%s changed on disk since the game loaded it, so the game's save is not stored in it\n", path);
    keepBeside(s, origin.path, result, length);
    return false;
  }
  if (fileIsReadOnly(origin.path)) {
    emuLog(s, "%s\n", readOnlyImageMessage(origin.path).c_str());
    keepBeside(s, origin.path, result, length);
    return false;
  }
  if (!storeSide(s, origin, result, length)) return false;
  // The file is now as this save left it: the next save of the same pass
  // goes there too.
  s.status.origin.identity = fileIdentity(origin.path);
  return true;
}
