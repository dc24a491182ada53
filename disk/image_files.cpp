#include "disk/image_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/paths.h"
#include "disk/qd_image.h"
#include "disk/track_encode.h"

const uint8_t saverImage[kSaverImageSize] = {
#include "disk/saver_image.inc"
};

namespace {

constexpr int kGameNameOffset = 19;
constexpr int kGameNameCopyOffset = 8299;

// Up to count bytes from the start of a file; how many came, or -1.
int readHead(const std::string& path, uint8_t* buffer, int count) {
  std::FILE* f = openFile(path, "rb");
  if (!f) return -1;
  int got = static_cast<int>(std::fread(buffer, 1, count, f));
  std::fclose(f);
  return got;
}

bool exists(const std::string& path) {
  std::FILE* f = openFile(path, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// The sides of a Game Doctor game whose first side file is path (which the
// caller has read): the sibling files that follow it and the companion.
int countGameDoctorSides(const std::string& path) {
  int count = 1;
  for (std::string name = nextSideName(path); count < 15 && exists(name); name = nextSideName(name))
    ++count;
  return count + (exists(companionName(path)) ? 1 : 0);
}

// Every side's first bytes lie within this many bytes of an FDS file (16
// of each) and of a QD file (up to its file count block).
constexpr int kFdsHeadsSpan = std::max(16 + 15 * kDiskSideSize + 16, 15 * kQdSideSize + kDiskInfoLength + 3);
constexpr int kMaxFdsSides = 16;


ImageKind kindOf(const uint8_t* data, int length, const std::string& path) {
  if (!isGameDoctorHead(data, length)) return kKindFds;
  return exists(companionName(path)) ? kKindGameDoctorWithSaver : kKindGameDoctor;
}

int sidesOf(const uint8_t* data, int length, const std::string& path) {
  if (isGameDoctorHead(data, length)) return countGameDoctorSides(path);
  if (isQdImage(data, length)) return countQdSides(data, length);
  return countFdsSides(data, length);
}

ImageKind loadedKind(ImageKind kind, bool addSaver) {
  return kind == kKindGameDoctor && addSaver ? kKindGameDoctorWithSaver : kind;
}


void fillHeaderArea(TrackSlot& slot) { std::fill(std::begin(slot.header), std::end(slot.header), 0xFF); }

int loadFdsSides(const std::vector<uint8_t>& file, std::vector<TrackSlot>& slots) {
  int first = fdsHeaderLength(file.data(), static_cast<int>(file.size()));
  int filled = 0;
  DiskSide side;
  for (size_t i = 0; i < slots.size(); ++i) {
    // A file that ends inside a side reads as zeros there.
    size_t start = first + kDiskSideSize * i;
    size_t available = start < file.size() ? std::min<size_t>(kDiskSideSize, file.size() - start) : 0;
    side.fill(0);
    if (available) std::memcpy(side.data(), file.data() + start, available);
    if (!fdsSideToTrack(slots[i].track, side.data(), kTrackAreaSize)) break;
    fillHeaderArea(slots[i]);
    ++filled;
  }
  return filled;
}

void loadSaverSlot(const std::string& path, const std::vector<uint8_t>& firstSide, TrackSlot& slot) {
  std::vector<uint8_t> companion;
  int length = 0;
  int used;
  if (readWholeFile(companion, companionName(path), &length)) {
    used = gdSideToTrack(slot.track, companion.data(), kTrackAreaSize, length);
  } else {
    const std::vector<uint8_t> saver = saverImageNamedFor(firstSide.data(), static_cast<int>(firstSide.size()));
    used = gdSideToTrack(slot.track, saver.data(), kTrackAreaSize, kSaverImageSize);
  }
  if (!used) std::fill(std::begin(slot.track), std::end(slot.track), 0xFF);
  fillHeaderArea(slot);
}

// The first side comes from file; the sides after it from the files whose
// names follow path.
int loadGameDoctorSides(const std::string& path, const std::vector<uint8_t>& file, size_t firstSlot,
                        std::vector<TrackSlot>& slots) {
  std::string name = path;
  const std::vector<uint8_t>* side = &file;
  std::vector<uint8_t> sibling;
  size_t slot = firstSlot;
  while (slot < slots.size()) {
    trace("%s\n", name.c_str());
    if (!gdSideToTrack(slots[slot].track, side->data(), kTrackAreaSize, static_cast<int>(side->size())))
      break;
    fillHeaderArea(slots[slot]);
    ++slot;
    name = nextSideName(name);
    if (slot < slots.size()) {
      if (!readWholeFile(sibling, name, nullptr)) break;
      side = &sibling;
    }
  }
  return static_cast<int>(slot);
}

}  // namespace

int fdsHeaderLength(const uint8_t* data, int length) { return length > 0 && data[0] == 'F' ? 16 : 0; }

int countFdsSides(const uint8_t* data, int length) {
  if (length < 16) return 0;
  int count = 0;
  for (long at = fdsHeaderLength(data, length); count < kMaxFdsSides && at + 16 <= length && data[at + 2] == 'N';
       at += kDiskSideSize)
    ++count;
  return count;
}

std::vector<uint8_t> saverImageNamedFor(const uint8_t* side, int length) {
  std::vector<uint8_t> saver(saverImage, saverImage + kSaverImageSize);
  // The game name of the side's disk information block.
  if (length >= 32) {
    std::copy_n(side + 19, 4, saver.begin() + kGameNameOffset);
    std::copy_n(side + 19, 4, saver.begin() + kGameNameCopyOffset);
  }
  return saver;
}

std::string gdSideName(const std::string& path, char letter) {
  if (path.empty()) return path;
  auto named = [&path](char last) {
    std::string name = path;
    name.back() = last;
    return name;
  };
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  bool lowerSet = std::islower(static_cast<unsigned char>(path.back())) != 0;
  // Where the file system does not tell case apart, either name finds the
  // file: the name shown is the one its folder lists.
  std::string same = named(lowerSet ? lower : upper);
  if (exists(same)) return listedName(same);
  std::string other = named(lowerSet ? upper : lower);
  return exists(other) ? listedName(other) : same;
}

std::string companionName(const std::string& path) { return gdSideName(path, 'S'); }

std::string nextSideName(const std::string& path) {
  if (path.empty()) return path;
  return gdSideName(path, static_cast<char>(std::toupper(static_cast<unsigned char>(path.back())) + 1));
}

bool readWholeFile(std::vector<uint8_t>& buffer, const std::string& path, int* length) {
  std::FILE* f = openFile(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxImageFileSize && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    buffer.resize(size);
    ok = static_cast<long>(std::fread(buffer.data(), 1, size, f)) == size;
  }
  std::fclose(f);
  if (ok && length) *length = static_cast<int>(size);
  return ok;
}

ImageKind checkGdFile(const std::string& path) {
  uint8_t head[16];
  int got = readHead(path, head, 16);
  return got < 0 ? kKindFds : kindOf(head, got, path);
}

int countSides(const std::string& path) {
  std::vector<uint8_t> heads(kFdsHeadsSpan);
  int got = readHead(path, heads.data(), kFdsHeadsSpan);
  return got < 0 ? 0 : sidesOf(heads.data(), got, path);
}

void nameSaverSide(const std::string& path, uint8_t* image) {
  uint8_t head[32];
  const std::vector<uint8_t> saver = saverImageNamedFor(head, readHead(path, head, 32));
  std::copy(saver.begin(), saver.end(), image);
}

int loadImageSides(const std::string& path, bool addSaver, std::vector<TrackSlot>& slots,
                   ImageKind& kind) {
  std::vector<uint8_t> file;
  if (!readWholeFile(file, path, nullptr)) {
    // The kind is reported all the same, as far as the file's head tells it.
    kind = loadedKind(checkGdFile(path), addSaver);
    slots.clear();
    trace("Can't read %s\n", path.c_str());
    return 0;
  }
  return loadImageData(file, path, addSaver, slots, kind);
}

int loadImageData(const std::vector<uint8_t>& file, const std::string& path, bool addSaver,
                  std::vector<TrackSlot>& slots, ImageKind& kind) {
  // A QD file loads as the FDS file of its sides: the track form makes
  // every checksum afresh.
  if (std::vector<uint8_t> fds; qdFileToFds(file, fds)) return loadImageData(fds, path, addSaver, slots, kind);
  const int length = static_cast<int>(file.size());
  ImageKind found = kindOf(file.data(), length, path);
  kind = loadedKind(found, addSaver);
  // A saver side asked for takes a slot of its own.
  int count = sidesOf(file.data(), length, path) + (kind != found ? 1 : 0);
  slots.clear();
  slots.resize(count);
  if (kind == kKindFds) return loadFdsSides(file, slots);
  size_t firstSlot = 0;
  if (kind == kKindGameDoctorWithSaver && !slots.empty()) {
    loadSaverSlot(path, file, slots[0]);
    firstSlot = 1;
  }
  return loadGameDoctorSides(path, file, firstSlot, slots);
}
