#pragma once
// What the RAM adapter makes of the track bytes streamed to it: the blocks
// it finds, read as they arrive. Written from the format's description with
// the gadget's own checksum; it shares no code with the tool's codec.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gadget {

struct StreamBlock {
  size_t markBit;  // bit index of the start mark's 1 in the stream
  uint8_t type;
  int length;      // without the checksum
};

struct StreamReader {
  enum class Status { Reading, Complete, Failed };
  std::vector<uint8_t> bytes;  // what arrived, from the track's first byte
  size_t bit = 0;              // where the search for the next block goes on
  size_t zeros = 0;            // zero bits just before bit
  std::vector<StreamBlock> blocks;
  std::vector<uint8_t> side;   // FDS form, 65,500 bytes, zero after the last block read
  size_t sideUsed = 0;
  int filesWanted = -1;        // from the file count block
  int filesRead = 0;
  Status status = Status::Reading;
};

// A fresh pass. The adapter makes its own lead-in gap before the first byte.
void startStream(StreamReader& reader);
// Appends bytes and reads every block that has now arrived whole. The pass is
// complete once the file count's files are read, failed at a block of the
// wrong type or with a bad checksum.
void feedStream(StreamReader& reader, const uint8_t* data, size_t count);

// The disk information block of a side in FDS form: disk number, side number.
int sideDiskNumber(const std::vector<uint8_t>& side);
int sideSideNumber(const std::vector<uint8_t>& side);

}  // namespace gadget
