#include "gadget/adapter_stream.h"

#include <algorithm>

#include "gadget/drive_disk.h"

namespace gadget {
namespace {

constexpr size_t kMarkZeros = 64;  // a gap long enough to tell a block's start

int bitAt(const StreamReader& r, size_t bit) { return (r.bytes[bit / 8] >> (bit % 8)) & 1; }

// The block the adapter reads next, by what it has read so far.
bool nextBlock(const StreamReader& r, uint8_t& type, int& length) {
  size_t n = r.blocks.size();
  if (n == 0) {
    type = 1;
    length = 56;
  } else if (n == 1) {
    type = 2;
    length = 2;
  } else if (n % 2 == 0) {
    type = 3;
    length = 16;
  } else {
    const uint8_t* header = r.side.data() + r.sideUsed - 16;
    type = 4;
    length = 1 + (header[13] | (header[14] << 8));
  }
  return true;
}

// Reads one block if it has arrived whole; false when more bytes are needed
// or the pass is over.
bool readOne(StreamReader& r) {
  size_t total = r.bytes.size() * 8;
  size_t at = r.bit;
  size_t zeros = r.zeros;
  while (at < total) {
    // 0xFF after a gap is the track's end-of-data fill: the adapter hears
    // no flux there, only more gap.
    if (at % 8 == 0 && zeros >= kMarkZeros && r.bytes[at / 8] == 0xFF) {
      at += 8;
      zeros += 8;
      continue;
    }
    if (bitAt(r, at) == 1 && zeros >= kMarkZeros) break;
    zeros = bitAt(r, at++) ? 0 : zeros + 1;
  }
  if (at >= total) {
    r.bit = at;
    r.zeros = zeros;
    return false;
  }
  uint8_t type = 0;
  int length = 0;
  nextBlock(r, type, length);
  size_t first = at + 1;
  size_t bits = static_cast<size_t>(length + 2) * 8;
  if (first + bits > total) {
    // The mark stays where it is until the rest of the block arrives.
    r.bit = at;
    r.zeros = zeros;
    return false;
  }
  std::vector<uint8_t> block(length + 2, 0);
  for (size_t i = 0; i < bits; ++i) block[i / 8] |= static_cast<uint8_t>(bitAt(r, first + i) << (i % 8));
  uint16_t crc = blockChecksum(block.data(), length);
  bool good = block[0] == type && block[length] == (crc & 0xFF) && block[length + 1] == (crc >> 8) &&
              r.sideUsed + length <= r.side.size();
  if (!good) {
    r.status = StreamReader::Status::Failed;
    return false;
  }
  r.blocks.push_back({at, type, length});
  std::copy_n(block.begin(), length, r.side.begin() + r.sideUsed);
  r.sideUsed += length;
  r.bit = first + bits;
  r.zeros = 0;
  if (type == 2) r.filesWanted = block[1];
  if (type == 4) ++r.filesRead;
  if (r.filesWanted >= 0 && r.filesRead >= r.filesWanted && r.blocks.size() % 2 == 0)
    r.status = StreamReader::Status::Complete;
  return r.status == StreamReader::Status::Reading;
}

}  // namespace

void startStream(StreamReader& reader) {
  reader = StreamReader{};
  reader.side.assign(kFdsSideBytes, 0);
  reader.zeros = kMarkZeros;
}

void feedStream(StreamReader& reader, const uint8_t* data, size_t count) {
  reader.bytes.insert(reader.bytes.end(), data, data + count);
  while (reader.status == StreamReader::Status::Reading && readOne(reader)) {
  }
}

int sideDiskNumber(const std::vector<uint8_t>& side) { return side.size() > 22 ? side[22] : -1; }
int sideSideNumber(const std::vector<uint8_t>& side) { return side.size() > 21 ? side[21] : -1; }

}  // namespace gadget
