#pragma once
// The QD form of a disk: a side is 65,536 bytes, each block followed by the
// two checksum bytes the disk holds after it (low byte first), zeros after
// the last block; a QD file is its sides back to back, with no header.
// Everything else in the tool works on FDS sides: a QD file is taken in as
// one and a side goes out to QD with the checksums made or kept.

#include <cstdint>
#include <string>
#include <vector>

#include "disk/side_scan.h"

constexpr int kQdSideSize = 65536;
constexpr int kMaxQdSides = 16;

// A QD file: its first side's file count block follows the disk information
// block's checksum (in an FDS side it follows the block itself).
bool isQdImage(const uint8_t* data, int length);
// The sides in the first length bytes, each starting with a disk
// information block; a last side cut short counts (it reads as zeros).
int countQdSides(const uint8_t* data, int length);

// The two checksum bytes of a block as the disk holds them.
void makeChecksum(const uint8_t* block, int length, uint8_t checksum[2]);
// True when the two bytes after the block are its checksum.
bool checksumFits(const uint8_t* blockAndChecksum, int length);

// An FDS side (65,500 bytes) as a QD side (65,536), every checksum made.
// False, with the reason, when its blocks and their checksums do not fit.
bool qdSideFromFds(const uint8_t* fds, uint8_t* qd, std::string& error);

// What an FDS side cannot carry of a QD side.
struct QdSideLoss {
  std::vector<int> badChecksums;  // blocks (0 the disk information) whose checksum does not fit
  int blockBytes = 0;             // more than 65,500: the side is cut there
  bool dataAfterBlocks = false;   // non-zero bytes after the last block
};

// A QD side as an FDS side (zeros after the blocks, cut at 65,500 bytes).
// False, with the reason, when the side has no disk information block.
bool fdsSideFromQd(const uint8_t* qd, uint8_t* fds, QdSideLoss& loss, std::string& error);

// The side of a read as QD: its good blocks, each with its checksum as
// read, up to the first that is not good. fits is false when they need more
// than a QD side; the image is cut there.
std::vector<uint8_t> qdSideOfRead(const std::vector<SideBlock>& blocks, bool& fits);

// A QD file as a headerless FDS file, its sides in the same order: what the
// loaders, the disk writer and the hashes take. False when it is no QD file.
bool qdFileToFds(const std::vector<uint8_t>& qd, std::vector<uint8_t>& fds);
