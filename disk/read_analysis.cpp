#include "disk/read_analysis.h"

#include <algorithm>

#include "core/log.h"
#include "disk/side.h"
#include "disk/track_decode.h"

namespace {

// What reportBlock remembers across reads: the previous block (offset 0 is
// none) and how many blocks it has reported since the process started.
struct BlockReport {
  int previousOffset = 0;
  int previousLength = 0;
  int counter = 0;
};
BlockReport report;

// The position map, kept between reads: allocating and zeroing its 2.9 MB
// costs more than analysing a short read. Every entry is 0 between reads.
std::vector<int> positionMap;

constexpr uint8_t kGapMark = 3;
constexpr uint8_t kBlockMark = 0xFF;
constexpr int kGapSymbols = 768;
constexpr int kLookAhead = 1070;
// Room past the image for the longest block reportBlock may check.
constexpr int kSlack = 65536 + 8;

void markRunBefore(uint8_t* s, int from, int at) {
  int j = from;
  while (j >= 0 && s[j] == 0) --j;
  s[j + 1] = kGapMark;
  trace("mark gap %X-%X\n", j + 1, at);
}

// Pass 1: a glitch (symbol 3) shortly followed by data and then a long run of
// zeros means a gap began at that run.
void markGapsAfterGlitches(uint8_t* s, int count) {
  int a = 0, b = 0, run = 0;
  for (int i = 0; i < count; ++i) {
    if (s[i] == 3) {
      a = i;
      b = 0;
      run = 0;
    } else if (s[i] == 1 || s[i] == 2) {
      b = i;
      run = 0;
    } else if (s[i] == 0) {
      ++run;
      if (a && b && run > 16 && b - a < 16) {
        markGap(s, i);
        a = 0;
      }
    } else {
      run = 0;
    }
  }
}

// Pass 2: the lead-in before the first block.
void markLeadIn(uint8_t* s, int count) {
  int h = findHeaderPattern(s, count);
  if (h <= 0) return;
  trace("header at %X\n", h);
  markRunBefore(s, h - 2, h - 1);
}

// Pass 3: where each block's checksum closes, a gap begins.
void markChecksumEnds(uint8_t* s, int count) {
  int h = findHeaderPattern(s, count);
  if (h < 0) return;
  int p = h + 1;
  while (p < count) {
    int e = findCrcEnd(s, p, count);
    int from = p;
    if (e != 0) {
      trace("crc found %X-%X\n", p, e);
      if (e < count) s[e] = kGapMark;
      from = e;
    }
    int mark = findBlockStart(s, from, count);
    p = (mark < 0 ? count : mark) + 1;
  }
}

// Pass 4: a long gap that began close after a mark ends in a block start.
void markBlockStarts(uint8_t* s, int count) {
  int d = 0, run = 0;
  for (int i = 0; i < count; ++i) {
    if (s[i] == 0) {
      ++run;
      continue;
    }
    if (s[i] == 3) {
      d = i;
    } else if (s[i] == 1 && run > 850 && i - run - 64 < d) {
      markGap(s, i);
      s[i] = kBlockMark;
    }
    run = 0;
  }
}

// Pass 5: everything into bits, block marks as aligned 0x80 bytes.
int decodeToBytes(const uint8_t* s, int count, uint8_t* out, int* map) {
  long bit = 0;
  int last = 0;
  int current = -1;
  const long limit = 8L * (kBinBufferSize - 2);
  for (int i = 0; i < count && bit < limit; ++i) {
    uint8_t sym = s[i];
    if (sym == kBlockMark) {
      if (current >= 0) reportBlock(current, out, map);
      out[bit / 8] = 0x80;
      bit = (bit / 8 + 1) * 8;
      current = static_cast<int>(bit / 8);
      last = 1;
    } else if (last == 0 && sym <= 1) {
      if (sym == 1) out[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      bit += 1;
      last = sym;
    } else if (last == 1 && sym <= 2) {
      if (sym == 0) out[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
      if (sym == 2) out[(bit + 1) / 8] |= static_cast<uint8_t>(1u << ((bit + 1) % 8));
      bit += sym == 0 ? 1 : 2;
      last = sym == 1 ? 0 : 1;
    } else {
      bit += 1;
      last = 0;
    }
    map[bit / 8] = i;
  }
  reportBlock(std::max(current, 0), out, map);
  return static_cast<int>(bit / 8 + 1);
}

uint8_t followingType(uint8_t type) {
  switch (type) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 3;
    default: return 0;
  }
}

}  // namespace

void resetReadAnalysis() {
  report = BlockReport{};
  std::vector<int>().swap(positionMap);
}

void markGap(uint8_t* s, int at) { markRunBefore(s, at - 1, at); }

int findCrcEnd(const uint8_t* s, int start, int count) {
  uint32_t reg = 0x8000;
  long bits = 0;
  int last = 1;
  bool closed = false;
  auto feed = [&](int bit) {
    if (bit) reg |= 0x10000;
    if (reg & 1) reg ^= 0x10810;
    reg >>= 1;
    ++bits;
    if (reg == 0 && bits % 8 == 0) closed = true;
  };
  for (int i = start; i < count; ++i) {
    uint8_t sym = s[i];
    closed = false;
    if (last == 0) {
      if (sym >= 2) return 0;
      feed(sym);
      last = sym;
    } else {
      if (sym >= 3) return 0;
      if (sym == 0) {
        feed(1);
      } else {
        feed(0);
        feed(sym == 2 ? 1 : 0);
        last = sym == 2 ? 1 : 0;
      }
    }
    if (!closed) continue;
    // A real checksum end is followed by a gap and the next block's mark.
    int end = std::min(count, i + 1 + kLookAhead);
    if (end == count) return i + 1;
    int zeros = 0;
    for (int j = i + 1; j < end; ++j) {
      if (s[j] == 0) {
        ++zeros;
      } else {
        if (s[j] == 1 && zeros > kGapSymbols) return i + 1;
        zeros = 0;
      }
    }
  }
  return closed ? count : 0;
}

void reportBlock(int block, const uint8_t* bytes, const int* map) {
  if (block < report.previousOffset) report.previousOffset = 0;
  ++report.counter;
  uint8_t type = bytes[block];
  trace("%d:%X", report.counter, type);
  int length;
  switch (type) {
    case 1: length = kDiskInfoLength; break;
    case 2: length = kFileCountLength; break;
    case 3: length = kFileHeaderLength; break;
    case 4: {
      const uint8_t* header = bytes + report.previousOffset;
      length = 1 + (header[13] | (header[14] << 8));
      break;
    }
    default:
      trace(" bad block (%X)\n", block);
      return;
  }
  trace(" %X-%X / %X-%X(%X)", map[block], map[block + length], block, block + length, length);
  bool hasPrevious = report.previousOffset != 0;
  if ((!hasPrevious && type != 1) ||
      (hasPrevious && type != followingType(bytes[report.previousOffset])))
    trace(", wrong filetype");
  if ((block_crc(bytes + block, length + 2) & 0xFFFF) != 0) trace(", bad CRC");
  if (hasPrevious) {
    int p = report.previousOffset, l = report.previousLength;
    if (block > p + l + 133) trace(", lost block?");
    if (block < p + l + 96) trace(", block overlap?");
  }
  trace("\n");
  report.previousOffset = block;
  report.previousLength = length;
}

void symbolsToBin(uint8_t* symbols, int count, std::vector<uint8_t>& bytes, int& length) {
  markGapsAfterGlitches(symbols, count);
  markLeadIn(symbols, count);
  markChecksumEnds(symbols, count);
  markBlockStarts(symbols, count);
  // Both buffers reach past the image so that a block near its end can be
  // checked without reading outside them, and hold zeros past what this read
  // decodes: a block cut off by the end of the read is checked against zeros,
  // never against an earlier read. The caller's vector keeps its capacity, so
  // a caller that passes the same one again pays for no allocation.
  bytes.assign(kBinBufferSize + kSlack, 0);
  if (positionMap.empty()) positionMap.resize(kBinBufferSize + kSlack);
  length = decodeToBytes(symbols, count, bytes.data(), positionMap.data());
  // The decoder writes map entries only below the used length.
  std::fill(positionMap.begin(), positionMap.begin() + length, 0);
  bytes.resize(kBinBufferSize);
}
