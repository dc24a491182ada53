#pragma once
// Libraries in the layouts older firmware kept, put straight into the
// virtual gadget's flash from FDS sides. The sides' streams come from the
// gadget's own encoder, so nothing of the tool's codec is relied on.

#include <string>
#include <vector>

#include "side_builder.h"

struct Connection;

struct OldGame {
  std::string name;          // UTF-8; layout 1 stores it as UTF-16
  std::vector<Bytes> sides;  // 65,500-byte FDS sides
};

// A small FDS side of its own for every seed.
Bytes sampleSide(int seed);
// A game of n sample sides.
OldGame sampleGame(const std::string& name, int sides, int seed);

// Layout 1: the game's header (block list, UTF-16 name) at the start of the
// first side's block, every side in a 64 KB block of its own: 256 header
// bytes (0xFF in later sides), then the side's stream, 0xFF after it.
void putBlockGame(const OldGame& game, const std::vector<int>& blocks);
// Layout 2: side j's header on the first of sectors[j] (page sectors[j][0]
// x 16), its data locations the pages of its sectors in stream order; the
// first header names every side's header page.
void putPageGame(const OldGame& game, int kind, const std::vector<std::vector<int>>& sectors);

// A layout-1 library of n games of one or two sides (alternately): the
// first in block 0 with its second side in block 2, the others in the
// blocks from 3 on. The new menu area (block 1) and the last block, where
// the old block 0 goes, stay free. The flash must have room.
std::vector<OldGame> putBlockLibrary(int games);

// Bytes straight into the gadget's flash, without erasing.
void putBytes(uint32_t address, const Bytes& bytes);
Bytes flashBytes(uint32_t address, size_t count);

// What readGame gives back as the track of a side stored in this many
// sectors: the side's stream, then 0xFF.
Bytes storedTrack(const Bytes& fdsSide, int sectors);

// Empty when the listed game of this name (after a scan) reads back with
// these sides, else what is wrong.
std::string readBackFault(Connection& connection, const OldGame& game);
