#include "disk/image_convert.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "disk/image_files.h"
#include "disk/qd_image.h"
#include "disk/side.h"
#include "disk/side_blocks.h"

namespace {


std::string sideLabel(size_t index) { return sideAtPosition(static_cast<int>(index)); }

std::string blockLabel(size_t index) {
  if (index == 0) return "the disk information block";
  if (index == 1) return "the file count block";
  const size_t file = (index - 2) / 2 + 1;
  return "file " + std::to_string(file) + (index % 2 == 0 ? "'s header" : "'s data");
}

// One side taken apart: its blocks, and the checksums where the form keeps
// them (QD only).
struct SideParts {
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<std::vector<uint8_t>> checksums;  // two bytes a block; empty when the form has none
  std::vector<uint8_t> whole;                   // the side as the file holds it, for a copy in the same form
  bool dataAfterBlocks = false;                 // non-zero bytes after the last block
};

// The side of form `trailer` found at data[first, length).
SideParts takeSide(const uint8_t* data, int length, int first, int trailer, bool checksums) {
  SideParts side;
  SideBlocks found = findSideBlocks(data, length, first, trailer);
  for (const BlockPlace& block : found.blocks) {
    side.blocks.emplace_back(data + block.at, data + block.at + block.length);
    if (checksums) side.checksums.emplace_back(data + block.at + block.length, data + block.at + block.length + 2);
  }
  side.whole.assign(data, data + length);
  side.dataAfterBlocks = dataAfter(data, found.end, length);
  return side;
}

// A side of the image taken apart. A side of a fixed-size form cut short at
// the end of its file reads as zeros there.
SideParts partsOf(const ImageSides& image, const ImageSide& side) {
  if (image.form == ImageForm::GameDoctor) {
    std::vector<uint8_t> file = side.head;
    file.insert(file.end(), side.bytes.begin(), side.bytes.end());
    return takeSide(file.data(), static_cast<int>(file.size()), static_cast<int>(side.head.size()), 2, false);
  }
  const bool qd = image.form == ImageForm::Qd;
  std::vector<uint8_t> bytes = side.bytes;
  bytes.resize(qd ? kQdSideSize : kDiskSideSize, 0);
  return takeSide(bytes.data(), static_cast<int>(bytes.size()), 0, qd ? 2 : 0, qd);
}

// The sides of the game: a Game Doctor set's save side is its companion.
std::vector<SideParts> gameSides(const ImageSides& image) {
  std::vector<SideParts> sides;
  for (const ImageSide& side : image.sides)
    if (!side.saveSide) sides.push_back(partsOf(image, side));
  return sides;
}

std::vector<uint8_t> joinedBlocks(const SideParts& side, int trailer, bool keepChecksums) {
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

int fileCount(const SideParts& side) { return side.blocks.size() < 2 ? 0 : static_cast<int>(side.blocks.size() - 2) / 2; }

// What the target form loses of a side, as notes.
void noteLosses(const std::vector<SideParts>& sides, ImageForm to, std::vector<std::string>& notes) {
  for (size_t s = 0; s < sides.size(); ++s) {
    const SideParts& side = sides[s];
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

bool fdsFileOf(ImageForm from, const std::vector<SideParts>& sides, bool header, std::vector<uint8_t>& out,
               std::vector<std::string>& notes) {
  out.clear();
  if (header) {
    out.assign(fdsFileHeader, fdsFileHeader + 16);
    out[4] = static_cast<uint8_t>(sides.size());
  }
  const bool copy = sameFamily(from, ImageForm::Fds);
  for (size_t s = 0; s < sides.size(); ++s) {
    std::vector<uint8_t> side = copy ? sides[s].whole : joinedBlocks(sides[s], 0, false);
    if (side.size() > kDiskSideSize)
      notes.push_back(sideLabel(s) + ": its blocks need " + std::to_string(side.size()) +
                      " bytes, more than an FDS side's 65500; it is cut there");
    side.resize(kDiskSideSize, 0);
    out.insert(out.end(), side.begin(), side.end());
  }
  return true;
}

bool qdFileOf(ImageForm from, const std::vector<SideParts>& sides, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  for (size_t s = 0; s < sides.size(); ++s) {
    std::vector<uint8_t> side = from == ImageForm::Qd ? sides[s].whole : joinedBlocks(sides[s], 2, true);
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

bool convertImage(const ImageSides& image, ImageForm to, const std::string& outPath,
                  std::vector<ConvertedFile>& files, std::vector<std::string>& notes, std::string& error) {
  files.clear();
  notes.clear();
  const std::vector<SideParts> sides = gameSides(image);
  if (sides.empty()) {
    error = "the image has no side";
    return false;
  }
  if (!sameFamily(image.form, to)) noteLosses(sides, to, notes);
  if (to == ImageForm::GameDoctor) {
    if (outPath.empty()) {
      error = "no file name for the Game Doctor sides";
      return false;
    }
    for (size_t s = 0; s < sides.size(); ++s) {
      const SideParts& side = sides[s];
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
    if (!qdFileOf(image.form, sides, file.bytes, error)) return false;
  } else {
    fdsFileOf(image.form, sides, to == ImageForm::Fds, file.bytes, notes);
  }
  files.push_back(std::move(file));
  return true;
}
