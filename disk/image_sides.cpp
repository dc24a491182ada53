#include "disk/image_sides.h"

#include <algorithm>

#include "disk/image_files.h"
#include "disk/side.h"

namespace {

constexpr int kQdSideSize = 65536;
constexpr int kMaxSides = 16;

// Where block 2 stands tells the forms apart: right after block 1 in FDS,
// after block 1 and its checksum in QD.
bool blockTwoAt(const std::vector<uint8_t>& file, size_t start, int checksumBytes) {
  size_t at = start + kDiskInfoLength + checksumBytes;
  return at < file.size() && startsSide(file.data() + start) && file[at] == kBlockFileCount;
}

void splitSides(const std::vector<uint8_t>& file, size_t start, int sideSize, int checksumBytes,
                const std::string& path, ImageSides& image) {
  for (size_t at = start; at + 3 <= file.size() && image.sides.size() < kMaxSides; at += sideSize) {
    if (!startsSide(file.data() + at)) break;
    ImageSide side;
    side.bytes.assign(file.begin() + at, file.begin() + std::min(file.size(), at + sideSize));
    side.checksumBytes = checksumBytes;
    side.file = path;
    image.sides.push_back(std::move(side));
  }
}

void addGameDoctorSide(const std::vector<uint8_t>& file, const std::string& path, ImageSides& image) {
  ImageSide side;
  side.bytes.assign(file.begin() + kGameDoctorHead, file.end());
  side.checksumBytes = 2;
  side.file = path;
  image.sides.push_back(std::move(side));
}

// The sides after the first follow by name, and the save side comes last.
void readGameDoctorSet(const std::vector<uint8_t>& first, const std::string& path, ImageSides& image) {
  image.form = "Game Doctor";
  addGameDoctorSide(first, path, image);
  std::vector<uint8_t> file;
  for (std::string name = nextSideName(path); image.sides.size() < kMaxSides - 1; name = nextSideName(name)) {
    if (!readWholeFile(file, name, nullptr) || !isGameDoctorHead(file.data(), static_cast<int>(file.size()))) break;
    addGameDoctorSide(file, name, image);
  }
  const std::string save = companionName(path);
  if (save != path && readWholeFile(file, save, nullptr) && isGameDoctorHead(file.data(), static_cast<int>(file.size())))
    addGameDoctorSide(file, save, image);
}

}  // namespace

bool readImageSides(const std::string& path, ImageSides& image, std::string& error) {
  image = ImageSides{};
  std::vector<uint8_t> file;
  if (!readWholeFile(file, path, nullptr)) {
    error = "can't read " + path;
    return false;
  }
  const int length = static_cast<int>(file.size());
  if (isGameDoctorHead(file.data(), length)) {
    readGameDoctorSet(file, path, image);
    return true;
  }
  const size_t start = static_cast<size_t>(fdsHeaderLength(file.data(), length));
  if (blockTwoAt(file, 0, 2) && !blockTwoAt(file, start, 0)) {
    image.form = "QD";
    splitSides(file, 0, kQdSideSize, 2, path, image);
  } else {
    image.form = "FDS";
    splitSides(file, start, kDiskSideSize, 0, path, image);
  }
  if (image.sides.empty()) {
    error = path + " is not a disk image";
    return false;
  }
  return true;
}

DiskInfo firstSideInfo(const std::string& path) {
  ImageSides image;
  std::string error;
  if (!readImageSides(path, image, error)) return {};
  const std::vector<uint8_t>& side = image.sides[0].bytes;
  return decodeDiskInfo(side.data(), static_cast<int>(side.size()));
}
