#pragma once
// Where the blocks of one side lie in a file form that keeps them back to
// back: FDS (nothing after a block), QD (the block's two checksum bytes
// after it) and Game Doctor (a 3-byte head, then a 2-byte slot after each
// block). The walk stops at the first place that does not hold the next
// block whole, as the track encoder does.

#include <cstdint>
#include <vector>

struct BlockPlace {
  int at = 0;      // the block's type byte
  int length = 0;  // without what follows it
  uint8_t type = 0;
};

struct SideBlocks {
  std::vector<BlockPlace> blocks;  // empty when the side has no disk information block
  int end = 0;                     // the byte after the last block and what follows it
};

// The blocks of the side in data[first, length): after each block
// `trailer` bytes (0, or 2 for a checksum or its slot).
SideBlocks findSideBlocks(const uint8_t* data, int length, int first, int trailer);

// Bytes of the blocks alone, without what follows them.
int blockBytes(const SideBlocks& side);

// True when a byte of data[from, length) is not zero: what a side holds
// after its last block.
bool dataAfter(const uint8_t* data, int from, int length);
