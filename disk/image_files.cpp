#include "disk/image_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "disk/track_encode.h"

uint8_t saverImage[kSaverImageSize] = {
#include "disk/saver_image.inc"
};

namespace {

const uint8_t builtInSaver[kSaverImageSize] = {
#include "disk/saver_image.inc"
};

constexpr int kGameNameOffset = 19;
constexpr int kGameNameCopyOffset = 8299;

// Up to count bytes from the start of a file; how many came, or -1.
int readHead(const std::string& path, uint8_t* buffer, int count) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  int got = static_cast<int>(std::fread(buffer, 1, count, f));
  std::fclose(f);
  return got;
}

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

int countGameDoctorSides(const std::string& path) {
  std::string name = path;
  int count = 0;
  while (count < 15 && exists(name)) {
    ++count;
    name = nextSideName(name);
  }
  return count + (exists(companionName(path)) ? 1 : 0);
}

int countFdsSides(const std::string& path, const uint8_t* head, int got) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  uint8_t start[16];
  std::memcpy(start, head, 16);
  std::fseek(f, 16, SEEK_SET);
  if (head[0] == 'F') got = static_cast<int>(std::fread(start, 1, 16, f));
  int count = 0;
  while (got == 16 && start[2] == 'N' && count < 16) {
    ++count;
    std::fseek(f, kDiskSideSize - 16, SEEK_CUR);
    got = static_cast<int>(std::fread(start, 1, 16, f));
  }
  std::fclose(f);
  return count;
}

void fillHeaderArea(TrackSlot& slot) { std::fill(std::begin(slot.header), std::end(slot.header), 0xFF); }

int loadFdsSides(const std::vector<uint8_t>& file, std::vector<TrackSlot>& slots) {
  int first = (!file.empty() && file[0] == 'F') ? 16 : 0;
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

void loadSaverSlot(const std::string& path, TrackSlot& slot) {
  std::vector<uint8_t> companion;
  int length = 0;
  int used;
  if (readWholeFile(companion, companionName(path), &length)) {
    used = gdSideToTrack(slot.track, companion.data(), kTrackAreaSize, length);
  } else {
    const uint8_t* image;
    int size;
    prepareSaverDisk(path, &image, &size);
    used = gdSideToTrack(slot.track, image, kTrackAreaSize, size);
  }
  if (!used) std::fill(std::begin(slot.track), std::end(slot.track), 0xFF);
  fillHeaderArea(slot);
}

int loadGameDoctorSides(const std::string& path, std::vector<uint8_t>& file, int length,
                        size_t firstSlot, std::vector<TrackSlot>& slots) {
  std::string name = path;
  size_t slot = firstSlot;
  while (slot < slots.size()) {
    trace("%s\n", name.c_str());
    if (!gdSideToTrack(slots[slot].track, file.data(), kTrackAreaSize, length)) break;
    fillHeaderArea(slots[slot]);
    ++slot;
    name = nextSideName(name);
    if (slot < slots.size() && !readWholeFile(file, name, &length)) break;
  }
  return static_cast<int>(slot);
}

}  // namespace

void resetSaverImage() { std::memcpy(saverImage, builtInSaver, kSaverImageSize); }

std::string companionName(const std::string& path) {
  std::string name = path;
  if (!name.empty()) name.back() = 'S';
  return name;
}

std::string nextSideName(const std::string& path) {
  std::string name = path;
  if (!name.empty()) name.back() = static_cast<char>(name.back() + 1);
  return name;
}

bool readWholeFile(std::vector<uint8_t>& buffer, const std::string& path, int* length) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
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
  if (!isGameDoctorHead(head, got)) return kKindFds;
  return exists(companionName(path)) ? kKindGameDoctorWithSaver : kKindGameDoctor;
}

int countSides(const std::string& path) {
  uint8_t head[16];
  int got = readHead(path, head, 16);
  if (got < 0) return 0;
  if (isGameDoctorHead(head, got)) return countGameDoctorSides(path);
  if (got < 16) return 0;
  return countFdsSides(path, head, got);
}

void prepareSaverDisk(const std::string& path, const uint8_t** image, int* length) {
  uint8_t head[32];
  if (readHead(path, head, 32) == 32) {
    std::memcpy(saverImage + kGameNameOffset, head + 19, 4);
    std::memcpy(saverImage + kGameNameCopyOffset, head + 19, 4);
  }
  if (image) *image = saverImage;
  if (length) *length = kSaverImageSize;
}

int loadImageSides(const std::string& path, bool addSaver, std::vector<TrackSlot>& slots,
                   ImageKind& kind) {
  kind = checkGdFile(path);
  int count = countSides(path);
  if (kind == kKindGameDoctor && addSaver) {
    ++count;
    kind = kKindGameDoctorWithSaver;
  }
  slots.clear();
  std::vector<uint8_t> file;
  int length = 0;
  if (!readWholeFile(file, path, &length)) {
    trace("Can't read %s\n", path.c_str());
    return 0;
  }
  slots.resize(count);
  if (kind == kKindFds) return loadFdsSides(file, slots);
  size_t firstSlot = 0;
  if (kind == kKindGameDoctorWithSaver && !slots.empty()) {
    loadSaverSlot(path, slots[0]);
    firstSlot = 1;
  }
  return loadGameDoctorSides(path, file, length, firstSlot, slots);
}
