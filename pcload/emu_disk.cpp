// Putting the current side into the buffer the gadget streams, and storing
// what the game wrote back into the image file.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/log.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "disk/file_save.h"
#include "disk/image_files.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "pcload/emu_state.h"

namespace {

bool readFdsSide() {
  std::FILE* file = std::fopen(emu.path.c_str(), "rb");
  if (!file) return false;
  uint8_t head[16] = {};
  bool ok = std::fread(head, 1, sizeof head, file) == sizeof head;
  if (ok) {
    emu.fdsHeaderSize = head[0] == 'F' ? 16 : 0;
    long at = static_cast<long>(emu.currentSide) * kDiskSideSize + emu.fdsHeaderSize;
    ok = std::fseek(file, at, SEEK_SET) == 0 &&
         std::fread(emuFileBuffer, 1, kDiskSideSize, file) == static_cast<size_t>(kDiskSideSize);
  }
  std::fclose(file);
  return ok;
}

// Bytes read, -1 when the file does not open.
int readGameDoctorSide() {
  std::FILE* file = std::fopen(emu.path.c_str(), "rb");
  if (!file) return -1;
  size_t got = std::fread(emuFileBuffer, 1, sizeof emuFileBuffer, file);
  std::fclose(file);
  return static_cast<int>(got);
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool saveWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason) {
  FileSave save;
  bool ok = beginSave(save, path) && saveBytes(save, bytes.data(), bytes.size()) && finishSave(save, path);
  if (!ok) {
    reason = save.error;
    abandonSave(save);
  }
  return ok;
}

// Before the first save-back into a file its original is kept beside it,
// once: a game that writes garbage cannot take the user's only copy.
bool keepOriginal(const std::string& path, const std::vector<uint8_t>& original) {
  std::string copy = path + ".bak";
  if (fileExists(copy)) return true;
  std::string reason;
  if (!saveWhole(copy, original, reason)) {
    emuLog("Can't keep a copy of the original in %s: %s\n", copy.c_str(), reason.c_str());
    return false;
  }
  emuLog("The original is kept in %s\n", copy.c_str());
  return true;
}

// The new contents go to a temporary file that replaces the image only when
// every byte is written: a failed save leaves the image as it was.
bool storeSide(const uint8_t* data, int length) {
  const std::string& path = emu.path;
  std::vector<uint8_t> contents;
  bool exists = fileExists(path);
  int fileLength = 0;
  // Only the saver side may be created; the other sides are written into
  // their files, which must exist.
  if (exists && !readWholeFile(contents, path, &fileLength)) {
    emuLog("Can't write to file.\n");
    return false;
  }
  if (!exists && emu.kind != kKindGameDoctorWithSaver) {
    emuLog("Can't write to file.\n");
    return false;
  }
  if (exists && !keepOriginal(path, contents)) return false;
  size_t at = 0;
  if (emu.kind == kKindFds) {
    at = static_cast<size_t>(emu.currentSide) * kDiskSideSize + emu.fdsHeaderSize;
  } else if (emu.kind == kKindGameDoctorWithSaver) {
    contents.clear();
  }
  if (contents.size() < at + length) contents.resize(at + length, 0);
  std::copy(data, data + length, contents.begin() + at);
  std::string reason;
  if (!saveWhole(path, contents, reason)) {
    emuLog("Can't write to file.\n");
    emuLog("%s is left as it was: %s\n", path.c_str(), reason.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool loadDisk() {
  if (emu.kind == kKindFds) {
    if (!readFdsSide()) return false;
    return fdsSideToTrack(emuBuffer.track, emuFileBuffer, kTrackAreaSize) > 0;
  }
  int length = readGameDoctorSide();
  if (length == 0) return false;
  if (length > 0) return gdSideToTrack(emuBuffer.track, emuFileBuffer, kTrackAreaSize, length) > 0;
  if (emu.kind != kKindGameDoctorWithSaver || emu.currentSide != 0 || emu.path.empty()) return false;
  // The set has no save side yet: the built-in one, named after the game.
  emu.path.back() = 'A';
  const uint8_t* image = nullptr;
  int imageLength = 0;
  prepareSaverDisk(emu.path, &image, &imageLength);
  emu.path.back() = 'S';
  return gdSideToTrack(emuBuffer.track, image, kTrackAreaSize, imageLength) > 0;
}

bool saveDisk() {
  logMessage("saving\n");
  uint8_t map[32];
  if (!dev_emuDirtyMap(map)) return false;
  auto* buffer = reinterpret_cast<uint8_t*>(&emuBuffer);
  for (int page = 0; page < 256; ++page) {
    if (!(map[page / 8] & (1 << (page % 8)))) continue;
    uint32_t address = static_cast<uint32_t>(page) * 256;
    if (!flashRead(buffer + address, address, 256)) return false;
    // The gadget's library may live in these pages: they get back what they held.
    if (deviceInfo.pageErasable && !pageWrite(address, flashBackup + address)) return false;
  }
  std::fill(std::begin(emuBuffer.header), std::end(emuBuffer.header), 0);
  trackToSymbols(buffer);
  const uint8_t* result = nullptr;
  int format = emu.kind == kKindFds ? kFormatFds : kFormatGameDoctor;
  int length = block_decode(format, &result, symbolBuffer(), kSlotSymbols);
  if (length <= 0) return false;
  return storeSide(result, length);
}
