#include "disk/track_decode.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.h"
#include "disk/side.h"

namespace {

// Each thread decodes in buffers of its own: a read on the Disk tab, PC Load
// storing what a game saved and a game saved from the flash may decode at
// the same time.
thread_local std::vector<uint8_t> blocks;
thread_local std::vector<uint8_t> symbols;
thread_local int lastBlockEnd = 0;
thread_local DecodeEnd decodeEnd;
// Why the latest readBlock failed: the block was there but its checksum
// was bad, rather than not there at all.
thread_local bool lastBlockBadCrc = false;

constexpr int kGapSymbols = 768;

void setBit(uint8_t* out, int bit) { out[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8)); }

}  // namespace

// The start mark's last bit was 1.
int decodeBits(const uint8_t* s, int i, int count, uint8_t* out, int& bit, int target) {
  int last = 1;
  for (; bit < target; ++i) {
    if (i >= count) return -1;
    uint8_t sym = s[i];
    if (last == 0) {
      if (sym == 1) {
        setBit(out, bit);
        last = 1;
      }
      bit += 1;
    } else {
      switch (sym) {
        case 0: setBit(out, bit); bit += 1; break;
        case 1: bit += 2; last = 0; break;
        case 2: setBit(out, bit + 1); bit += 2; break;
        default: bit += 1; last = 0; break;
      }
    }
  }
  return i;
}

void logBlock(const uint8_t* block, int type, int outpos, int end) {
  switch (type) {
    case kBlockDiskInfo:
      // Sides by letter, as every message of the tool names them.
      logMessage("Block %d, %04X-%04X: Disk %d side %c\n", type, outpos, end - 1, block[22] + 1,
                 block[21] < 26 ? 'A' + block[21] : '?');
      break;
    case kBlockFileCount:
      logMessage("Block %d, %04X-%04X: %d files\n", type, outpos, end - 1, block[1]);
      break;
    case kBlockFileHeader:
      logMessage("Block %d, %04X-%04X: File %d, %s @ %X(%X)\n", type, outpos, end - 1, block[1],
                 fileKindName(block[15]), block[11] | (block[12] << 8),
                 block[13] | (block[14] << 8));
      break;
    default:
      logMessage("Block %d, %04X-%04X: data\n", type, outpos, end - 1);
      break;
  }
}

int findBlockStart(const uint8_t* s, int from, int limit) {
  int zeros = 0;
  for (int i = from; i < limit; ++i) {
    if (s[i] == 0) {
      ++zeros;
    } else if (s[i] == 1 && zeros >= kGapSymbols) {
      return i;
    } else {
      zeros = 0;
    }
  }
  return -1;
}

uint8_t* blockBuffer() {
  if (blocks.empty()) blocks.resize(kBlockBufferSize);
  return blocks.data();
}

uint8_t* symbolBuffer() {
  // One spare entry: the converter may step one past the last bit's interval.
  if (symbols.empty()) symbols.resize(kSlotSymbols + 1);
  return symbols.data();
}

void resetTrackDecode() {
  lastBlockEnd = 0;
  std::vector<uint8_t>().swap(blocks);
  std::vector<uint8_t>().swap(symbols);
}

bool readBlock(const uint8_t* s, int& scan, int& outpos, int count, int length, int type,
               int format) {
  lastBlockBadCrc = false;
  int mark = findBlockStart(s, scan, count - 2);
  if (mark < 0) return false;
  uint8_t* out = blockBuffer();
  int bit = 8 * outpos;
  int target = 8 * (outpos + length + 2);
  int next = decodeBits(s, mark + 1, count, out, bit, target);
  // A block cut off by the end of the symbols, or not of the type asked for,
  // leaves nothing behind in the result.
  if (next < 0 || out[outpos] != type) {
    std::fill(out + outpos, out + std::min(kBlockBufferSize, (bit + 7) / 8 + 1), 0);
    return false;
  }
  int end = bit / 8 - 2;
  logBlock(out + outpos, type, outpos, end);
  if ((block_crc(out + outpos, length + 2) & 0xFFFF) != 0) {
    logMessage("Bad CRC\n");
    lastBlockBadCrc = true;
    return false;
  }
  out[end] = out[end + 1] = out[end + 2] = 0;
  scan = next;
  lastBlockEnd = next;
  outpos = format == kFormatGameDoctor ? end + 2 : end;
  return true;
}

int lastDecodedBlockEnd() { return lastBlockEnd; }

const DecodeEnd& lastDecodeEnd() { return decodeEnd; }

namespace {

std::string blockName(int block) {
  if (block == 1) return "the disk information";
  if (block == 2) return "the file count";
  int file = (block - 3) / 2 + 1;
  return "file " + std::to_string(file) + (block % 2 ? "'s header" : "'s data");
}

// The side stopped at block: its checksum was bad, or it was not there.
void stoppedAt(int block) {
  decodeEnd.whole = false;
  decodeEnd.badBlock = block;
  decodeEnd.what = blockName(block) + (lastBlockBadCrc ? " has a bad checksum" : " is missing");
}

}  // namespace

int block_decode(int format, const uint8_t** result, const uint8_t* s, int count) {
  lastBlockEnd = 0;
  lastBlockBadCrc = false;
  stoppedAt(1);
  uint8_t* out = blockBuffer();
  *result = out;
  std::fill(out, out + kBlockBufferSize, 0);
  int header = findHeaderPattern(s, count);
  int scan = header - kGapSymbols;
  if (header < 0 || scan < 0) {
    logMessage("Disk header missing\n");
    return 0;
  }
  bool gameDoctor = format == kFormatGameDoctor;
  int outpos = gameDoctor ? kGameDoctorHead : 0;
  auto roomFor = [&](int length) {
    if (outpos + length + 3 <= kBlockBufferSize) return true;
    logMessage("block_decode() out of space(?" "?)\n");
    return false;
  };
  if (!roomFor(kDiskInfoLength) ||
      !readBlock(s, scan, outpos, count, kDiskInfoLength, kBlockDiskInfo, format)) {
    stoppedAt(1);
    return 0;
  }
  if (!roomFor(kFileCountLength) ||
      !readBlock(s, scan, outpos, count, kFileCountLength, kBlockFileCount, format)) {
    stoppedAt(2);
    return 0;
  }
  int announced = out[outpos - (gameDoctor ? 3 : 1)];
  int filesRead = 0;
  // A side ends where no further file header follows; past the files it
  // announces, a header that is not there is no fault.
  bool cut = false;
  do {
    int header = 3 + 2 * filesRead;
    if (!roomFor(kFileHeaderLength) ||
        !readBlock(s, scan, outpos, count, kFileHeaderLength, kBlockFileHeader, format)) {
      cut = filesRead < announced || lastBlockBadCrc;
      if (cut) stoppedAt(header);
      break;
    }
    const uint8_t* fileHeader = out + outpos - (gameDoctor ? 18 : 16);
    int dataLength = (fileHeader[13] | (fileHeader[14] << 8)) + 1;
    if (!roomFor(dataLength) ||
        !readBlock(s, scan, outpos, count, dataLength, kBlockFileData, format)) {
      cut = true;
      stoppedAt(header + 1);
      break;
    }
    ++filesRead;
  } while (scan < count);
  if (!cut) decodeEnd = DecodeEnd{true, 0, {}};
  if (announced > filesRead) {
    logMessage("%d file%s read (%d missing?)\n", filesRead, filesRead == 1 ? "" : "s", announced - filesRead);
  } else {
    logMessage("%d file%s read\n", filesRead, filesRead == 1 ? "" : "s");
  }
  if (!gameDoctor) {
    if (outpos > kDiskSideSize) {
      logMessage("Warning! Data lost, disk exceeds max .FDS size (save as Game Doctor?)\n");
      decodeEnd = DecodeEnd{false, 3 + 2 * filesRead, "the side is longer than an FDS side"};
    }
    return kDiskSideSize;
  }
  out[0] = out[1] = 0x00;
  out[2] = static_cast<uint8_t>(0x80 | (filesRead & 0xFF));
  return outpos;
}

void trackToSymbols(const uint8_t* slot) {
  uint8_t* s = symbolBuffer();
  std::fill(s, s + kSlotSymbols, 255);
  int current = 0;
  int previous = 1;
  for (int byte = 0; byte < kTrackSlotSize; ++byte) {
    for (int k = 0; k < 8; ++k) {
      int bit = (slot[byte] >> k) & 1;
      if (previous == 0 && bit == 0) {
        ++s[++current];
      } else if (bit == 1) {
        ++s[current++];
      } else {
        s[current] += 2;
      }
      previous = bit;
    }
  }
  std::fill(s + current, s + kSlotSymbols, 3);
}
