/*
 * Builds the stream of MFM cells for a disk write, from a RAW read's intervals or from a track
 * image, in one process-wide buffer that each build overwrites. Both builders also record where
 * the side's own data ends, so that value belongs to the latest successful build. A RAW build that
 * returns 0 leaves the earlier stream and its data end as they were. A separate walk over a track
 * image finds its last whole block without touching this state.
 */
#include "disk/write_stream.h"

#include <algorithm>

#include "core/log.h"
#include "disk/side.h"
#include "disk/track_decode.h"

namespace {

constexpr int kFillerBytes = 255;
constexpr int kOldRawThreshold = 196608;
constexpr int kRawLeadInBytes = 2 * kLeadInBytes;  // 3,376 zero bytes as MFM

std::vector<uint8_t> stream;
std::vector<uint8_t> rawSymbols;
int dataEnd = 0;

// Never shrinks, so bytes of a longer earlier build may remain: go by the returned length, not by
// size().
void growTo(std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// A duration count of the old raw format as an interval symbol.
uint8_t classifyDuration(uint8_t count) {
  if (count < 48) return 3;
  if (count < 80) return 0;
  if (count < 112) return 1;
  if (count < 160) return 2;
  return 3;
}

}  // namespace

std::vector<uint8_t>& writeBuffer() { return stream; }

int writeStreamDataEnd() { return dataEnd; }

int trackDataEnd(const uint8_t* track, int length) {
  constexpr uint8_t kMark = 0x80;
  int at = 0;
  int end = 0;
  // Carried from a file header to its data block; -1 means no header is waiting, and a data block
  // then ends the walk.
  int fileSize = -1;
  for (;;) {
    while (at < length && track[at] == 0) ++at;
    if (at + 1 >= length || track[at] != kMark) return end;
    int type = track[++at];
    int size;
    switch (type) {
      case 1: size = 56; break;
      case 2: size = 2; break;
      case 3:
        size = 16;
        fileSize = at + 14 < length ? track[at + 13] | track[at + 14] << 8 : -1;
        break;
      case 4:
        if (fileSize < 0) return end;
        // The header's size leaves out the type byte: 0x0010 gives a block of 17 bytes.
        size = 1 + fileSize;
        fileSize = -1;
        break;
      default: return end;
    }
    if (at + size + 2 > length) return end;
    at += size + 2;
    end = at;
  }
}

void resetWriteStream() {
  dataEnd = 0;
  std::vector<uint8_t>().swap(stream);
  std::vector<uint8_t>().swap(rawSymbols);
}

int rawToWriteStream(int length, const uint8_t* data) {
  if (length <= 0) return 0;
  int count;
  if (length > kOldRawThreshold) {
    trace("old raw format\n");
    count = length;
    growTo(rawSymbols, count);
    for (int i = 0; i < length; ++i) rawSymbols[i] = classifyDuration(data[i]);
  } else {
    count = 4 * length;
    growTo(rawSymbols, count);
    for (int i = 0; i < length; ++i)
      for (int k = 0; k < 4; ++k) rawSymbols[4 * i + k] = (data[i] >> (2 * k)) & 3;
  }
  int start = findHeaderPattern(rawSymbols.data(), count);
  if (start < 0) return 0;
  // Where the side's last block ends: the blocks read as a read would read
  // them, without a word in the log.
  LogSink sink = currentLogSink();
  setLogSink([](const char*) {});
  const uint8_t* blocks = nullptr;
  block_decode(kFormatGameDoctor, &blocks, rawSymbols.data(), count);
  setLogSink(sink);
  // With no block read past the start, all symbols count as data.
  int lastBlockEnd = lastDecodedBlockEnd() > start ? lastDecodedBlockEnd() : count;
  // A symbol takes at most 4 cells, half a byte.
  int m = (count - start) / 2;
  // The last byte counted may lie one past the cells' half-byte estimate.
  int size = kRawLeadInBytes + m + 1;
  growTo(stream, size + kFillerBytes);
  std::fill(stream.begin(), stream.begin() + kRawLeadInBytes, 0xAA);
  std::fill(stream.begin() + kRawLeadInBytes, stream.begin() + size, 0xFF);
  static constexpr int cellsPerSymbol[4] = {2, 3, 4, 3};
  int cell = kRawLeadInBytes * 8;
  dataEnd = 0;
  for (int i = start; i < count; ++i) {
    if (i == lastBlockEnd) dataEnd = cell / 8 + 1;
    // A 0 bit is a transition, lowest bit first: symbols 0, 1, 2 clear cells 0, 2 and 5, and the
    // next clears cell 9.
    stream[cell / 8] &= static_cast<uint8_t>(~(1u << (cell % 8)));
    cell += cellsPerSymbol[rawSymbols[i]];
  }
  // The loop never reaches lastBlockEnd when it equals count.
  if (dataEnd == 0) dataEnd = cell / 8 + 1;
  return cell / 8 + 1;
}

int trackToWriteStream(const uint8_t* track, int length) {
  growTo(stream, 2 * static_cast<size_t>(length) + kFillerBytes);
  for (int i = 0; i < length; ++i) {
    uint8_t b = track[i];
    uint8_t lo = mfmNibbleTable[b & 15];
    // After a 1 bit no clock transition comes before a 0 bit.
    bool previousBitOne = i > 0 && (stream[2 * i - 1] & 0x80) == 0;
    if (previousBitOne && (lo & 1) == 0) lo |= 1;
    uint8_t hi = mfmNibbleTable[b >> 4];
    // The same clock rule inside the byte: bit 3 set and bit 4 clear, as in 0x08.
    if ((b & 0x18) == 0x08) hi |= 1;
    stream[2 * i] = lo;
    stream[2 * i + 1] = hi;
  }
  dataEnd = 2 * length;
  return 2 * length;
}
