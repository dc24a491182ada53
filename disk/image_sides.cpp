#include "disk/image_sides.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "core/paths.h"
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

std::string countOf(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string fileNameOf(const std::string& path) { return utf8Of(pathOf(path).filename()); }

bool fileExists(const std::string& path) {
  std::FILE* f = openFile(path, "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Byte 4 of the 16-byte header counts the sides; the loaders take the sides
// the file holds.
void warnOfHeaderCount(const std::vector<uint8_t>& file, const std::string& path, std::vector<std::string>& out) {
  const int length = static_cast<int>(file.size());
  if (fdsHeaderLength(file.data(), length) != 16 || length < 16) return;
  const int claimed = file[4];
  const int present = countFdsSides(file.data(), length);
  if (present == 0 || claimed == present) return;
  out.push_back(path + ": the header says " + countOf(claimed, "side", "sides") + " but the file holds " +
                std::to_string(present) + "; the " + std::to_string(present) + " present " +
                (present == 1 ? "is" : "are") + " used.");
}

// The set's sides follow by name and end at the first file that is not
// there: a later one after that gap is not used.
void warnOfGameDoctorGap(const std::string& path, std::vector<std::string>& out) {
  if (path.empty()) return;
  const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(path.back())));
  char missing = 0;
  std::vector<std::string> after;
  for (char letter = static_cast<char>(first + 1); letter < 'S'; ++letter) {
    const std::string name = gdSideName(path, letter);
    const bool there = fileExists(name);
    if (!missing && !there) missing = letter;
    if (missing && there) after.push_back(fileNameOf(name));
  }
  if (after.empty()) return;
  std::string list;
  for (const std::string& name : after) list += (list.empty() ? "" : ", ") + name;
  out.push_back(path + ": side " + std::string(1, missing) + " is missing (" +
                fileNameOf(gdSideName(path, missing)) + " not found); " +
                (after.size() == 1 ? "the side after it (" + list + ") is not used."
                                   : "the " + std::to_string(after.size()) + " sides after it (" + list +
                                         ") are not used."));
}

// A QD file's last side may end early: it is read as zeros from there.
void warnOfShortQdSide(const std::vector<uint8_t>& file, const std::string& path, std::vector<std::string>& out) {
  const int count = countQdSides(file.data(), static_cast<int>(file.size()));
  if (count == 0) return;
  const size_t last = static_cast<size_t>(count - 1) * kQdSideSize;
  if (file.size() - last >= static_cast<size_t>(kQdSideSize)) return;
  const size_t held = file.size() - last;
  out.push_back(path + ": side " + std::to_string(count) + " holds " + std::to_string(held) + " of a QD side's " +
                std::to_string(kQdSideSize) + " bytes; the missing " + std::to_string(kQdSideSize - held) +
                " are taken as zeros.");
}

}  // namespace

std::vector<std::string> imageDataWarnings(const std::vector<uint8_t>& file, const std::string& path) {
  std::vector<std::string> warnings;
  const int length = static_cast<int>(file.size());
  if (isGameDoctorHead(file.data(), length)) {
    warnOfGameDoctorGap(path, warnings);
  } else if (isQdImage(file.data(), length)) {
    warnOfShortQdSide(file, path, warnings);
  } else {
    warnOfHeaderCount(file, path, warnings);
  }
  return warnings;
}

std::vector<std::string> imageFileWarnings(const std::string& path) {
  std::vector<uint8_t> file;
  if (!readWholeFile(file, path, nullptr)) return {};
  return imageDataWarnings(file, path);
}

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
  image.warnings = imageDataWarnings(file, path);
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
