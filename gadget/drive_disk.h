#pragma once
// The disk in the virtual gadget's drive: every side a track of bits shaped
// like a real disk (a long lead-in gap, then per block its start mark, the
// block, its checksum and a gap). Written from the format's description; it
// shares no code with the tool's codec.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gadget {

constexpr int kFdsSideBytes = 65500;
// What one side of a disk holds: as much as the tool's write can send (its
// 3,376-byte lead-in and 70,352-byte track) and its read buffer can take.
constexpr int kDefaultSideBytes = 3376 + 70352;

struct DiskOptions {
  bool writeProtected = false;
  int sideBytes = kDefaultSideBytes;  // less makes a disk shorter than usual
};

struct DiskSideTrack {
  std::vector<uint8_t> bits;  // one bit per entry, in the order they pass the head
  std::vector<int> blockStarts;  // bit index of each block's start mark, when known
};

struct Disk {
  bool inserted = false;
  DiskOptions options;
  std::vector<DiskSideTrack> sides;
  int current = 0;  // the side facing the head
};

// A side's track from its 65,500-byte FDS form; a side that does not begin
// with a disk information block makes a blank track.
DiskSideTrack encodeSide(const uint8_t* fdsSide, int sideBytes);
DiskSideTrack blankSide(int sideBytes);

// The flux intervals a read measures: 0 = 2 half-bit cells, 1 = 3, 2 = 4,
// 3 = anything else; cellsAfter[i] counts the cells up to symbol i's end.
void fluxOfSide(const DiskSideTrack& side, std::vector<uint8_t>& symbols,
                std::vector<uint32_t>& cellsAfter);

// The blocks of a side's track in FDS form (65,500 bytes, zero after the
// last good block); blank or unreadable tracks give zeros. dataEndBit, when
// given, gets the bit index just past the last good block's checksum, 0 for
// a side without its first two blocks. spans, when given, gets every block
// read: the bit index of its start mark and the one just past its checksum.
struct BitSpan {
  size_t mark;
  size_t end;
};
std::vector<uint8_t> decodeSide(const DiskSideTrack& side, size_t* dataEndBit = nullptr,
                                std::vector<BitSpan>* spans = nullptr);

// A side as the gadget's flash stores it: from the first block's start mark,
// every block with its mark, its checksum and a 112-byte gap of zeros, back
// to back. The bytes after the stream are the caller's (the flash keeps 0xFF).
std::vector<uint8_t> streamOfSide(const uint8_t* fdsSide);

// Changes a bit inside the checksum of block (counted from 0), the last
// block's too; found on the track, so a written side has its blocks as well.
void damageChecksum(DiskSideTrack& side, int block);

// CRC-16 (reflected 0x8408, from 0) of the start mark and the block.
uint16_t blockChecksum(const uint8_t* block, int length);

}  // namespace gadget
