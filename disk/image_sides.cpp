#include "disk/image_sides.h"

#include <algorithm>

#include "disk/image_files.h"
#include "disk/qd_image.h"
#include "disk/side.h"

namespace {

constexpr int kMaxSides = 16;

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

void addGameDoctorSide(const std::vector<uint8_t>& file, const std::string& path, ImageSides& image,
                       bool saveSide = false) {
  ImageSide side;
  side.head.assign(file.begin(), file.begin() + kGameDoctorHead);
  side.saveSide = saveSide;
  side.bytes.assign(file.begin() + kGameDoctorHead, file.end());
  side.checksumBytes = 2;
  side.file = path;
  image.sides.push_back(std::move(side));
}

// The sides after the first follow by name, and the save side comes last.
void readGameDoctorSet(const std::vector<uint8_t>& first, const std::string& path, ImageSides& image) {
  image.form = ImageForm::GameDoctor;
  addGameDoctorSide(first, path, image);
  std::vector<uint8_t> file;
  const std::string save = companionName(path);
  for (std::string name = nextSideName(path); image.sides.size() < kMaxSides - 1 && name != save;
       name = nextSideName(name)) {
    if (!readWholeFile(file, name, nullptr) || !isGameDoctorHead(file.data(), static_cast<int>(file.size()))) break;
    addGameDoctorSide(file, name, image);
  }
  if (save != path && readWholeFile(file, save, nullptr) && isGameDoctorHead(file.data(), static_cast<int>(file.size())))
    addGameDoctorSide(file, save, image, true);
}

}  // namespace

const char* imageFormName(ImageForm form) {
  switch (form) {
    case ImageForm::Fds: return "FDS";
    case ImageForm::FdsHeaderless: return "FDS without header";
    case ImageForm::Qd: return "QD";
    case ImageForm::GameDoctor: return "Game Doctor";
  }
  return "";
}

bool readImageSides(const std::string& path, ImageSides& image, std::string& error) {
  image = ImageSides{};
  std::vector<uint8_t> file;
  if (!readWholeFile(file, path, nullptr)) {
    error = "can't read " + path + " (missing, unreadable or larger than 1 MB)";
    return false;
  }
  const int length = static_cast<int>(file.size());
  if (isGameDoctorHead(file.data(), length)) {
    readGameDoctorSet(file, path, image);
    return true;
  }
  const size_t start = static_cast<size_t>(fdsHeaderLength(file.data(), length));
  if (isQdImage(file.data(), length)) {
    image.form = ImageForm::Qd;
    splitSides(file, 0, kQdSideSize, 2, path, image);
  } else {
    image.form = start ? ImageForm::Fds : ImageForm::FdsHeaderless;
    splitSides(file, start, kDiskSideSize, 0, path, image);
  }
  if (image.sides.empty()) {
    error = path + " is not a disk image (an FDS, QD or Game Doctor file)";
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
