#include "gadget/drive_disk.h"

#include <algorithm>
#include <array>

namespace gadget {
namespace {

constexpr int kLeadInBits = 28000;
constexpr int kGapBits = 976;

std::array<uint16_t, 256> makeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t value = static_cast<uint16_t>(i);
    for (int k = 0; k < 8; ++k) value = (value & 1) ? (value >> 1) ^ 0x8408 : value >> 1;
    table[i] = value;
  }
  return table;
}

const std::array<uint16_t, 256> crcTable = makeCrcTable();

void appendByte(std::vector<uint8_t>& bits, uint8_t byte) {
  for (int k = 0; k < 8; ++k) bits.push_back((byte >> k) & 1);
}

struct BlockSpan {
  int offset;
  int length;
};

// The blocks of an FDS side: disk information, file count, then header and
// data of every file present.
std::vector<BlockSpan> blocksOf(const uint8_t* side) {
  std::vector<BlockSpan> blocks{{0, 56}, {56, 2}};
  int at = 58;
  while (at + 16 <= kFdsSideBytes && side[at] == 3) {
    int size = side[at + 13] | (side[at + 14] << 8);
    if (at + 16 + size + 1 > kFdsSideBytes || side[at + 16] != 4) break;
    blocks.push_back({at, 16});
    blocks.push_back({at + 16, size + 1});
    at += 16 + size + 1;
  }
  return blocks;
}

}  // namespace

uint16_t blockChecksum(const uint8_t* block, int length) {
  uint16_t crc = crcTable[0x80];  // the start mark, from 0
  for (int i = 0; i < length; ++i) crc = (crc >> 8) ^ crcTable[(crc ^ block[i]) & 0xFF];
  return crc;
}

DiskSideTrack blankSide(int sideBytes) {
  DiskSideTrack track;
  track.bits.assign(static_cast<size_t>(sideBytes) * 8, 0);
  return track;
}

DiskSideTrack encodeSide(const uint8_t* side, int sideBytes) {
  if (side[0] != 0x01 || side[1] != '*' || side[2] != 'N') return blankSide(sideBytes);
  DiskSideTrack track;
  std::vector<uint8_t>& bits = track.bits;
  bits.assign(kLeadInBits, 0);
  for (const BlockSpan& b : blocksOf(side)) {
    track.blockStarts.push_back(static_cast<int>(bits.size()));
    appendByte(bits, 0x80);
    for (int i = 0; i < b.length; ++i) appendByte(bits, side[b.offset + i]);
    uint16_t crc = blockChecksum(side + b.offset, b.length);
    appendByte(bits, crc & 0xFF);
    appendByte(bits, crc >> 8);
    bits.insert(bits.end(), kGapBits, 0);
  }
  bits.resize(static_cast<size_t>(sideBytes) * 8, 0);
  return track;
}

std::vector<uint8_t> streamOfSide(const uint8_t* side) {
  constexpr int kStreamGapBytes = 112;
  std::vector<uint8_t> stream;
  if (side[0] != 0x01 || side[1] != '*' || side[2] != 'N') return stream;
  for (const BlockSpan& b : blocksOf(side)) {
    stream.push_back(0x80);
    stream.insert(stream.end(), side + b.offset, side + b.offset + b.length);
    uint16_t crc = blockChecksum(side + b.offset, b.length);
    stream.push_back(static_cast<uint8_t>(crc & 0xFF));
    stream.push_back(static_cast<uint8_t>(crc >> 8));
    stream.insert(stream.end(), kStreamGapBytes, 0x00);
  }
  return stream;
}

void fluxOfSide(const DiskSideTrack& side, std::vector<uint8_t>& symbols,
                std::vector<uint32_t>& cellsAfter) {
  symbols.clear();
  cellsAfter.clear();
  // MFM: a 1 bit has its transition in the data cell; a 0 bit after a 0 bit
  // in the clock cell.
  int previousBit = 0;
  uint32_t cell = 0;
  int64_t lastTransition = -1;
  auto transition = [&](uint32_t at) {
    if (lastTransition >= 0) {
      int64_t interval = at - lastTransition;
      symbols.push_back(interval == 2 ? 0 : interval == 3 ? 1 : interval == 4 ? 2 : 3);
      cellsAfter.push_back(at);
    }
    lastTransition = at;
  };
  for (uint8_t bit : side.bits) {
    if (bit) {
      transition(cell + 1);
    } else if (!previousBit) {
      transition(cell);
    }
    previousBit = bit;
    cell += 2;
  }
}

std::vector<uint8_t> decodeSide(const DiskSideTrack& side, size_t* dataEndBit, std::vector<BitSpan>* spans) {
  std::vector<uint8_t> out(kFdsSideBytes, 0);
  const std::vector<uint8_t>& bits = side.bits;
  size_t at = 0;
  size_t goodEnd = 0;
  int written = 0;
  if (dataEndBit) *dataEndBit = 0;
  // Reads the block at the next start mark: a 1 after a run of zeros.
  auto readBlock = [&](int length, uint8_t type, std::vector<uint8_t>& block) {
    size_t zeros = 0;
    while (at < bits.size() && !(bits[at] == 1 && zeros >= 64)) zeros = bits[at++] ? 0 : zeros + 1;
    if (at >= bits.size()) return false;
    size_t mark = at;
    ++at;  // the start mark's 1
    if (at + static_cast<size_t>(length + 2) * 8 > bits.size()) return false;
    block.assign(length + 2, 0);
    for (int i = 0; i < (length + 2) * 8; ++i) block[i / 8] |= static_cast<uint8_t>(bits[at + i] << (i % 8));
    at += static_cast<size_t>(length + 2) * 8;
    if (spans) spans->push_back({mark, at});
    uint16_t crc = blockChecksum(block.data(), length);
    return block[0] == type && block[length] == (crc & 0xFF) && block[length + 1] == (crc >> 8);
  };
  auto keep = [&](const std::vector<uint8_t>& block, int length) {
    if (written + length > kFdsSideBytes) return false;
    std::copy(block.begin(), block.begin() + length, out.begin() + written);
    written += length;
    goodEnd = at;
    return true;
  };
  std::vector<uint8_t> block;
  if (!readBlock(56, 1, block) || !keep(block, 56)) return std::vector<uint8_t>(kFdsSideBytes, 0);
  if (!readBlock(2, 2, block) || !keep(block, 2)) return std::vector<uint8_t>(kFdsSideBytes, 0);
  for (;;) {
    if (!readBlock(16, 3, block)) break;
    std::vector<uint8_t> header = block;
    int size = header[13] | (header[14] << 8);
    if (!readBlock(size + 1, 4, block) || written + 16 + size + 1 > kFdsSideBytes) break;
    keep(header, 16);
    keep(block, size + 1);
  }
  if (dataEndBit) *dataEndBit = goodEnd;
  return out;
}

void damageChecksum(DiskSideTrack& track, int block) {
  std::vector<BitSpan> spans;
  decodeSide(track, nullptr, &spans);
  if (block >= 0 && block < static_cast<int>(spans.size())) {
    // The checksum's last bit.
    track.bits[spans[block].end - 1] ^= 1;
    return;
  }
  // A block the decoder does not reach (one before it is bad already): from
  // its recorded start, back from the next block's over the gap's zeros.
  if (block < 0 || block >= static_cast<int>(track.blockStarts.size())) return;
  size_t start = track.blockStarts[block];
  size_t next = block + 1 < static_cast<int>(track.blockStarts.size()) ? track.blockStarts[block + 1]
                                                                      : track.bits.size();
  size_t zeros = 0;
  size_t at = next;
  while (at > start && track.bits[at - 1] == 0 && zeros < 976) {
    --at;
    ++zeros;
  }
  // at is just past the checksum's last 1 bit: change a bit inside the checksum.
  track.bits[at - 1] ^= 1;
}

}  // namespace gadget
