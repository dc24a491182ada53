#include "disk/image_convert.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "disk/image_files.h"
#include "disk/qd_image.h"
#include "disk/side.h"
#include "disk/side_blocks.h"

namespace {

constexpr int kMostGameDoctorSides = 15;

std::string sideLabel(size_t index) { return std::string("side ") + static_cast<char>('A' + index); }

std::string blockLabel(size_t index) {
  if (index == 0) return "the disk information block";
  if (index == 1) return "the file count block";
  const size_t file = (index - 2) / 2 + 1;
  return "file " + std::to_string(file) + (index % 2 == 0 ? "'s header" : "'s data");
}

// The side of form `trailer` found at data[first, length).
ImageSide takeSide(const uint8_t* data, int length, int first, int trailer, bool checksums) {
  ImageSide side;
  SideBlocks found = findSideBlocks(data, length, first, trailer);
  for (const BlockPlace& block : found.blocks) {
    side.blocks.emplace_back(data + block.at, data + block.at + block.length);
    if (checksums) side.checksums.emplace_back(data + block.at + block.length, data + block.at + block.length + 2);
  }
  side.whole.assign(data, data + length);
  side.dataAfterBlocks = dataAfter(data, found.end, length);
  return side;
}

// Sides of a file of fixed side size; the last one may be cut short (it
// reads as zeros there).
void takeFixedSides(const std::vector<uint8_t>& file, size_t first, int count, int sideSize, int trailer,
                    ImageSides& image) {
  std::vector<uint8_t> side(sideSize);
  for (int i = 0; i < count; ++i) {
    const size_t at = first + static_cast<size_t>(i) * sideSize;
    std::fill(side.begin(), side.end(), 0);
    if (at < file.size()) std::memcpy(side.data(), file.data() + at, std::min<size_t>(sideSize, file.size() - at));
    image.sides.push_back(takeSide(side.data(), sideSize, 0, trailer, trailer > 0));
  }
}

bool readGameDoctorSides(const std::string& path, std::vector<uint8_t> file, ImageSides& image, std::string& error) {
  image.form = ImageForm::GameDoctor;
  std::string name = path;
  for (int i = 0; i < kMostGameDoctorSides; ++i) {
    const int length = static_cast<int>(file.size());
    if (!isGameDoctorHead(file.data(), length)) {
      error = name + " is not a Game Doctor side";
      return false;
    }
    image.sides.push_back(takeSide(file.data(), length, kGameDoctorHead, 2, false));
    name = nextSideName(name);
    // The save side ('S') is the set's companion, not a side of the game.
    if (std::toupper(static_cast<unsigned char>(name.back())) == 'S' || !readWholeFile(file, name, nullptr)) break;
  }
  return true;
}

std::vector<uint8_t> joinedBlocks(const ImageSide& side, int trailer, bool keepChecksums) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < side.blocks.size(); ++i) {
    const std::vector<uint8_t>& block = side.blocks[i];
    out.insert(out.end(), block.begin(), block.end());
    if (trailer == 0) continue;
    uint8_t checksum[2] = {0, 0};
    if (keepChecksums) {
      if (i < side.checksums.size()) std::copy_n(side.checksums[i].begin(), 2, checksum);
      else makeChecksum(block.data(), static_cast<int>(block.size()), checksum);
    }
    out.insert(out.end(), checksum, checksum + 2);
  }
  return out;
}

bool blockChecksumFits(const std::vector<uint8_t>& block, const std::vector<uint8_t>& checksum) {
  std::vector<uint8_t> both = block;
  both.insert(both.end(), checksum.begin(), checksum.end());
  return checksumFits(both.data(), static_cast<int>(block.size()));
}

int fileCount(const ImageSide& side) { return side.blocks.size() < 2 ? 0 : static_cast<int>(side.blocks.size() - 2) / 2; }

// What the target form loses of a side, as notes.
void noteLosses(const ImageSides& image, ImageForm to, std::vector<std::string>& notes) {
  for (size_t s = 0; s < image.sides.size(); ++s) {
    const ImageSide& side = image.sides[s];
    if (to != ImageForm::Qd) {
      for (size_t b = 0; b < side.checksums.size(); ++b)
        if (!blockChecksumFits(side.blocks[b], side.checksums[b]))
          notes.push_back(sideLabel(s) + ": " + blockLabel(b) + " has a bad checksum, which " + imageFormName(to) +
                          " has no place for; the block will read as good");
    }
    if (side.dataAfterBlocks)
      notes.push_back(sideLabel(s) + ": the bytes after its last block are not carried (only its blocks are)");
  }
}

bool sameFamily(ImageForm a, ImageForm b) {
  auto fds = [](ImageForm f) { return f == ImageForm::Fds || f == ImageForm::FdsHeaderless; };
  return a == b || (fds(a) && fds(b));
}

bool fdsFileOf(const ImageSides& image, bool header, std::vector<uint8_t>& out, std::vector<std::string>& notes) {
  out.clear();
  if (header) {
    out.assign(fdsFileHeader, fdsFileHeader + 16);
    out[4] = static_cast<uint8_t>(image.sides.size());
  }
  const bool copy = sameFamily(image.form, ImageForm::Fds);
  for (size_t s = 0; s < image.sides.size(); ++s) {
    std::vector<uint8_t> side = copy ? image.sides[s].whole : joinedBlocks(image.sides[s], 0, false);
    if (side.size() > kDiskSideSize)
      notes.push_back(sideLabel(s) + ": its blocks need " + std::to_string(side.size()) +
                      " bytes, more than an FDS side's 65500; it is cut there");
    side.resize(kDiskSideSize, 0);
    out.insert(out.end(), side.begin(), side.end());
  }
  return true;
}

bool qdFileOf(const ImageSides& image, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  for (size_t s = 0; s < image.sides.size(); ++s) {
    std::vector<uint8_t> side =
        image.form == ImageForm::Qd ? image.sides[s].whole : joinedBlocks(image.sides[s], 2, true);
    if (side.size() > kQdSideSize) {
      error = sideLabel(s) + " does not fit a QD side: its blocks and their checksums need " +
              std::to_string(side.size()) + " bytes, more than 65536";
      return false;
    }
    side.resize(kQdSideSize, 0);
    out.insert(out.end(), side.begin(), side.end());
  }
  return true;
}

// The name of a Game Doctor set's side: outPath with its last character
// the side's letter, in that character's case.
std::string letteredName(const std::string& outPath, size_t index) {
  std::string name = outPath;
  const bool lower = std::islower(static_cast<unsigned char>(name.back())) != 0;
  const char letter = static_cast<char>('A' + index);
  name.back() = lower ? static_cast<char>(std::tolower(letter)) : letter;
  return name;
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
  image = {};
  std::vector<uint8_t> file;
  if (!readWholeFile(file, path, nullptr)) {
    error = "can't read " + path + " (missing, unreadable or larger than 1 MB)";
    return false;
  }
  const int length = static_cast<int>(file.size());
  if (isGameDoctorHead(file.data(), length)) return readGameDoctorSides(path, std::move(file), image, error);
  if (isQdImage(file.data(), length)) {
    image.form = ImageForm::Qd;
    takeFixedSides(file, 0, countQdSides(file.data(), length), kQdSideSize, 2, image);
    return true;
  }
  const int count = countFdsSides(file.data(), length);
  if (count == 0) {
    error = path + " is not a disk image (an FDS, QD or Game Doctor file)";
    return false;
  }
  const int header = fdsHeaderLength(file.data(), length);
  image.form = header ? ImageForm::Fds : ImageForm::FdsHeaderless;
  takeFixedSides(file, header, count, kDiskSideSize, 0, image);
  return true;
}

bool convertImage(const ImageSides& image, ImageForm to, const std::string& outPath,
                  std::vector<ConvertedFile>& files, std::vector<std::string>& notes, std::string& error) {
  files.clear();
  notes.clear();
  if (image.sides.empty()) {
    error = "the image has no side";
    return false;
  }
  if (!sameFamily(image.form, to)) noteLosses(image, to, notes);
  if (to == ImageForm::GameDoctor) {
    if (outPath.empty()) {
      error = "no file name for the Game Doctor sides";
      return false;
    }
    for (size_t s = 0; s < image.sides.size(); ++s) {
      const ImageSide& side = image.sides[s];
      std::vector<uint8_t> bytes =
          image.form == ImageForm::GameDoctor ? side.whole : std::vector<uint8_t>{0x00, 0x00, 0x80};
      if (image.form != ImageForm::GameDoctor) {
        bytes[2] = static_cast<uint8_t>(0x80 | (fileCount(side) & 0xFF));
        std::vector<uint8_t> blocks = joinedBlocks(side, 2, false);
        bytes.insert(bytes.end(), blocks.begin(), blocks.end());
      }
      files.push_back({letteredName(outPath, s), std::move(bytes)});
    }
    return true;
  }
  ConvertedFile file{outPath, {}};
  if (to == ImageForm::Qd) {
    if (!qdFileOf(image, file.bytes, error)) return false;
  } else {
    fdsFileOf(image, to == ImageForm::Fds, file.bytes, notes);
  }
  files.push_back(std::move(file));
  return true;
}
