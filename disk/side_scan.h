#pragma once
// A read of a side taken apart block by block, going on past bad blocks, and
// several reads of one side merged: a worn disk gives up a different block
// in each pass, and together the passes may hold the whole side.

#include <cstdint>
#include <string>
#include <vector>

#include "core/port.h"  // BlockState

struct SideBlock {
  uint8_t type = 0;  // the type this place of the side holds
  int length = -1;   // without the checksum; -1 while unknown (its file header was bad)
  BlockState state = BlockState::NotRead;
  std::vector<uint8_t> bytes;  // the block, when good
  uint8_t checksum[2] = {0, 0};  // its two checksum bytes as read, when good
};

struct SideScan {
  bool found = false;  // the side's start was found
  std::vector<SideBlock> blocks;
  // After the last file a block starts that does not read as a file.
  bool dataAfterFiles = false;
};

// Decodes count symbols, logging every block as block_decode does (unless
// quiet). Blocks after the file count block's number are taken while they
// read as files.
SideScan scanSide(const uint8_t* symbols, int count, bool quiet = false);

int badBlockCount(const std::vector<SideBlock>& blocks);
// True when every block is good.
bool sideComplete(const std::vector<SideBlock>& blocks);
// The byte offset of block index in FDS form (unknown lengths count as 0).
int blockOffset(const std::vector<SideBlock>& blocks, int index);
// "Block 5, 0063-006B (FILE)": for the log and the block map.
std::string blockName(const std::vector<SideBlock>& blocks, int index);
// The file name of a file header, or of the data block after one.
std::string blockFileName(const std::vector<SideBlock>& blocks, int index);

enum class MergeResult {
  Merged,          // the pass's good blocks are kept
  OtherStructure,  // the pass holds other blocks: it starts the merge afresh
  Disagree,        // blocks good in two passes differ (listed in disagreeing)
};

struct SideMerge {
  std::vector<SideBlock> blocks;
  int passes = 0;
  std::vector<int> disagreeing;
};

// Adds a pass: a block good in any pass is good in the merge, while every
// pass has the same blocks in the same order.
MergeResult mergePass(SideMerge& merge, const SideScan& pass);

// The side in the form of the format (FDS: 65,500 bytes; Game Doctor: head,
// blocks and zeroed checksum slots) up to its first block that is not good.
std::vector<uint8_t> sideImage(const std::vector<SideBlock>& blocks, int format);

// Same disk and side numbers and the same blocks.
bool sameSide(const std::vector<SideBlock>& a, const std::vector<SideBlock>& b);

// Bytes of a RAW read (four symbols a byte, the first in bits 1-0) as one
// symbol a byte: 4 x count symbols.
void rawToSymbols(const uint8_t* raw, int count, uint8_t* symbols);
