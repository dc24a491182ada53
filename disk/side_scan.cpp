/*
 * Turns the interval symbols of a disk read into a list of blocks, each Good, BadChecksum or
 * Missing, and works on such lists. scanSide finds the header pattern and then goes from block
 * mark to block mark; a block's place in the list fixes the type it must have, and a file header
 * gives the length of the data block after it. mergePass combines repeated reads of a side, and
 * sideImage writes the good blocks out as file bytes. Because place decides type, an expected
 * block that is lost stays in the list as Missing; leaving it out would shift the blocks after it.
 */
#include "disk/side_scan.h"

#include <algorithm>
#include <cstdio>

#include "core/log.h"
#include "disk/side.h"
#include "disk/track_decode.h"

namespace {

constexpr int kGapSymbols = 768;

// Data blocks have no fixed length, so scanSide uses the length from the file header for them and
// does not call this.
int lengthOfType(uint8_t type) {
  return type == kBlockDiskInfo ? kDiskInfoLength : type == kBlockFileCount ? kFileCountLength : kFileHeaderLength;
}

// Decodes the block and its checksum from its start mark into out, with a
// spare byte for the decoder's last step; -1 when the symbols run out first.
int decodeBlock(const uint8_t* s, int mark, int count, int length, std::vector<uint8_t>& out) {
  out.assign(length + 3, 0);
  int bit = 0;
  return decodeBits(s, mark + 1, count, out.data(), bit, 8 * (length + 2));
}

// Places 0 and 1 are fixed; from 2 on, even places are file headers and odd places their data.
uint8_t typeAt(size_t index) {
  return index == 0 ? kBlockDiskInfo : index == 1 ? kBlockFileCount : index % 2 == 0 ? kBlockFileHeader : kBlockFileData;
}

int goodFiles(const std::vector<SideBlock>& blocks) {
  int files = 0;
  for (size_t i = 3; i < blocks.size(); i += 2)
    if (blocks[i - 1].state == BlockState::Good && blocks[i].state == BlockState::Good) ++files;
  return files;
}

}  // namespace

SideScan scanSide(const uint8_t* s, int count, bool quiet) {
  SideScan scan;
  int header = findHeaderPattern(s, count);
  // The search for the first mark starts in the gap before the header pattern. A pattern with
  // fewer than 768 symbols before it counts as no header.
  int at = header - kGapSymbols;
  if (header < 0 || at < 0) {
    if (!quiet) logMessage("Disk header missing\n");
    return scan;
  }
  scan.found = true;
  int announced = -1;  // the file count block's number, once it read well
  int dataLength = -1;  // the data length the last file header gives, read well or not
  bool headerGood = false;
  int outpos = 0;
  std::vector<uint8_t> bytes;
  for (;;) {
    size_t index = scan.blocks.size();
    SideBlock block;
    block.type = typeAt(index);
    // With 1 file announced, place 4 has one file before it and is no longer expected. A data
    // block is expected whatever the count, because its header was already taken.
    int filesBefore = index < 2 ? 0 : static_cast<int>(index - 2) / 2;
    // Blocks the side must have; past them a block that does not read as a
    // file is the end of the side, not a bad block.
    bool expected = index < 2 || block.type == kBlockFileData || filesBefore < announced;
    int length = block.type == kBlockFileData ? dataLength : lengthOfType(block.type);
    // A length from a header with a bad checksum is good enough to try decoding the data, but is
    // not recorded unless the data block's own checksum then fits.
    block.length = block.type == kBlockFileData && !headerGood ? -1 : length;
    int mark = length < 0 ? -1 : findBlockStart(s, at, count - 2);
    int next = mark < 0 ? -1 : decodeBlock(s, mark, count, length, bytes);
    if (next < 0) {
      if (!expected) {
        scan.dataAfterFiles = mark >= 0;
        break;
      }
      block.state = BlockState::Missing;
      if (block.type == kBlockFileHeader) dataLength = -1;
      scan.blocks.push_back(block);
      // Nothing is left to search, so the blocks still expected are added as Missing too, until
      // the first one that is not expected ends the loop.
      at = count;
      continue;
    }
    if (bytes[0] != block.type) {
      if (!expected) {
        scan.dataAfterFiles = true;
        break;
      }
      if (block.type == kBlockFileData && bytes[0] == kBlockFileHeader) {
        // The data block is gone; this mark starts the next file.
        block.state = BlockState::Missing;
        scan.blocks.push_back(block);
        // at stays where it is, so the next round finds this same mark again and reads it as a
        // file header.
        continue;
      }
      if (!quiet) logMessage("Block %d, %04X: unreadable\n", block.type, outpos);
      block.state = BlockState::BadChecksum;
      if (block.type == kBlockFileHeader) {
        dataLength = -1;
        headerGood = false;
      }
    } else {
      // The register runs over the block and its two stored checksum bytes, and ends with 0 in the
      // low 16 bits when they match.
      bool good = (block_crc(bytes.data(), length + 2) & 0xFFFF) == 0;
      if (!good && !expected) {
        scan.dataAfterFiles = true;
        break;
      }
      if (!quiet) logBlock(bytes.data(), block.type, outpos, outpos + length);
      if (!good && !quiet) logMessage("Bad CRC\n");
      block.state = good ? BlockState::Good : BlockState::BadChecksum;
      // If the count block is bad, announced stays -1: no header is then expected, and files are
      // taken only while their headers read well.
      if (block.type == kBlockFileCount && good) announced = bytes[1];
      if (block.type == kBlockFileHeader) {
        // The added 1 is the block's type byte: 0x00 and 0x80 give 32,769.
        dataLength = (bytes[13] | (bytes[14] << 8)) + 1;
        headerGood = good;
      }
      if (good) {
        block.checksum[0] = bytes[length];
        block.checksum[1] = bytes[length + 1];
        // The checksum is saved first, then cut off, so bytes holds the block alone.
        bytes.resize(length);
        block.bytes = bytes;
        block.length = length;
      }
    }
    scan.blocks.push_back(std::move(block));
    at = next;
    outpos += length;
  }
  int files = goodFiles(scan.blocks);
  if (quiet) return scan;
  if (announced > files) {
    logMessage("%d files read (%d missing?)\n", files, announced - files);
  } else {
    logMessage("%d files read\n", files);
  }
  return scan;
}

int badBlockCount(const std::vector<SideBlock>& blocks) {
  return static_cast<int>(std::count_if(blocks.begin(), blocks.end(),
                                        [](const SideBlock& b) { return b.state != BlockState::Good; }));
}

// An empty list has no bad blocks but is not a complete side.
bool sideComplete(const std::vector<SideBlock>& blocks) { return !blocks.empty() && badBlockCount(blocks) == 0; }

int blockOffset(const std::vector<SideBlock>& blocks, int index) {
  int offset = 0;
  // A block of unknown length (-1) adds nothing, so offsets after it are too low by its real size.
  for (int i = 0; i < index && i < static_cast<int>(blocks.size()); ++i) offset += std::max(0, blocks[i].length);
  return offset;
}

std::string blockFileName(const std::vector<SideBlock>& blocks, int index) {
  if (index < 2 || index >= static_cast<int>(blocks.size())) return {};
  // A data block takes its name from the header just before it: block 5 uses block 4.
  const SideBlock& header = blocks[index % 2 == 0 ? index : index - 1];
  if (header.state != BlockState::Good) return {};
  std::string name(header.bytes.begin() + 3, header.bytes.begin() + 11);
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

std::string blockName(const std::vector<SideBlock>& blocks, int index) {
  const SideBlock& block = blocks.at(index);
  int start = blockOffset(blocks, index);
  char range[32];
  if (block.length > 0) {
    // The end is inclusive: the disk information block is 0000-0037 and the file count block
    // 0038-0039.
    std::snprintf(range, sizeof range, "%04X-%04X", start, start + block.length - 1);
  } else {
    std::snprintf(range, sizeof range, "%04X", start);
  }
  std::string what = index == 0   ? "disk info"
                     : index == 1 ? "file count"
                                  : "file " + std::to_string((index - 2) / 2) + (index % 2 == 0 ? " header" : " data");
  std::string name = blockFileName(blocks, index);
  return "Block " + std::to_string(block.type) + ", " + range + " (" + what + (name.empty() ? "" : ", " + name) + ")";
}

MergeResult mergePass(SideMerge& merge, const SideScan& pass) {
  merge.disagreeing.clear();
  bool same = merge.passes > 0 && merge.blocks.size() == pass.blocks.size();
  for (size_t i = 0; same && i < pass.blocks.size(); ++i) {
    const SideBlock& a = merge.blocks[i];
    const SideBlock& b = pass.blocks[i];
    // An unknown length agrees with any other, so a pass with a bad header can still be merged.
    same = a.type == b.type && (a.length < 0 || b.length < 0 || a.length == b.length);
  }
  if (!same) {
    bool first = merge.passes == 0;
    // A pass with another structure replaces what was merged so far, and counting starts again at
    // 1.
    merge.blocks = pass.blocks;
    merge.passes = 1;
    return first ? MergeResult::Merged : MergeResult::OtherStructure;
  }
  for (size_t i = 0; i < pass.blocks.size(); ++i) {
    SideBlock& kept = merge.blocks[i];
    const SideBlock& read = pass.blocks[i];
    if (read.state != BlockState::Good) continue;
    if (kept.state != BlockState::Good) {
      kept = read;
    } else if (kept.bytes != read.bytes) {
      // Two good reads that differ cannot be settled here: the earlier one is kept and the place
      // is reported.
      merge.disagreeing.push_back(static_cast<int>(i));
    }
  }
  ++merge.passes;
  return merge.disagreeing.empty() ? MergeResult::Merged : MergeResult::Disagree;
}

std::vector<uint8_t> sideImage(const std::vector<SideBlock>& blocks, int format) {
  bool gameDoctor = format == kFormatGameDoctor;
  std::vector<uint8_t> out;
  if (gameDoctor) out = {0x00, 0x00, 0x80};
  size_t usable = 0;
  while (usable < blocks.size() && blocks[usable].state == BlockState::Good) ++usable;
  // Only the good blocks before the first bad one are written; good blocks after it are left out.
  int files = 0;
  for (size_t i = 0; i < usable; ++i) {
    out.insert(out.end(), blocks[i].bytes.begin(), blocks[i].bytes.end());
    if (gameDoctor) out.insert(out.end(), 2, 0x00);
    if (blocks[i].type == kBlockFileData) ++files;
  }
  if (gameDoctor) {
    // The third head byte carries the file count with the top bit set: 5 files give 0x85.
    out[2] = static_cast<uint8_t>(0x80 | (files & 0xFF));
    return out;
  }
  if (out.size() > kDiskSideSize)
    logMessage("Warning! Data lost, disk exceeds max .FDS size (save as Game Doctor?)\n");
  // Pads a short side with zeros and cuts a long one, so the result has 65,500 bytes either way.
  out.resize(kDiskSideSize, 0);
  return out;
}

bool sameSide(const std::vector<SideBlock>& a, const std::vector<SideBlock>& b) {
  if (a.empty() || a.size() != b.size() || a[0].state != BlockState::Good || b[0].state != BlockState::Good)
    return false;
  if (a[0].bytes[21] != b[0].bytes[21] || a[0].bytes[22] != b[0].bytes[22]) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Stricter than mergePass: an unknown length matches only another unknown one. Contents are
    // compared only where both blocks are good.
    if (a[i].type != b[i].type || a[i].length != b[i].length) return false;
    if (a[i].state == BlockState::Good && b[i].state == BlockState::Good && a[i].bytes != b[i].bytes) return false;
  }
  return true;
}

// Each raw byte holds four symbols, lowest two bits first: 0xE4 gives 0, 1, 2, 3. symbols needs
// room for 4 * count bytes.
void rawToSymbols(const uint8_t* raw, int count, uint8_t* symbols) {
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 4; ++k) symbols[4 * i + k] = (raw[i] >> (2 * k)) & 3;
}
