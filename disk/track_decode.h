#pragma once
// Flux symbols back to blocks: an FDS side or a Game Doctor side, with a
// line in the log for every block found.

#include <cstdint>
#include <string>

constexpr int kBlockBufferSize = 69632;
constexpr int kSlotSymbols = 557056;  // one per bit of a TrackSlot

// Decodes count symbols; result points at the process-wide block buffer.
// FDS: always 65,500; Game Doctor: the used length with its 3-byte head;
// 0 on failure.
int block_decode(int format, const uint8_t** result, const uint8_t* symbols, int count);

// The first symbol 1 after at least 768 symbols 0 (a gap and a block's start
// mark), searching from up to limit; -1 when there is none.
int findBlockStart(const uint8_t* symbols, int from, int limit);

// Finds, decodes, logs and checks one block; on success moves scan (a symbol
// index) and outpos (a byte offset in the block buffer) past it.
bool readBlock(const uint8_t* symbols, int& scan, int& outpos, int count, int length, int type,
               int format);

// Decodes symbols from i, the one after a start mark, into out (zeroed by
// the caller) until bit reaches target; the index after the last symbol
// used, or -1 when the symbols run out first.
int decodeBits(const uint8_t* symbols, int i, int count, uint8_t* out, int& bit, int target);

// The log line of a block of this type read at byte offset outpos, its last
// byte at end - 1.
void logBlock(const uint8_t* block, int type, int outpos, int end);

// Whether the latest block_decode on this thread gave a whole side: every
// block it met had a good checksum, every file header had its data and as
// many files were read as the side announces. Otherwise badBlock is the
// block where it stopped, counted from 1 in the order of the side (1 the
// disk information, 2 the file count, 3 and 4 the first file's header and
// data, ...), and what says what was wrong with it.
struct DecodeEnd {
  bool whole = false;
  int badBlock = 0;
  std::string what;  // "file 2's data is missing", "the file count has a bad checksum"
};
const DecodeEnd& lastDecodeEnd();

// The symbol index just past the last block the latest block_decode read
// whole, 0 when it read none.
int lastDecodedBlockEnd();

// The 69,632 bytes of a track slot (its header area zeroed by the caller) as
// symbols in the calling thread's symbol buffer.
void trackToSymbols(const uint8_t* slot);

// The calling thread's buffers, allocated on first use and kept.
uint8_t* blockBuffer();
uint8_t* symbolBuffer();

// Frees the calling thread's buffers; tests call it.
void resetTrackDecode();
