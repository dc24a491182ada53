#pragma once
// A whole read turned into a BIN image: every block start aligned to a byte
// and preceded by an 0x80 mark, gaps as they were read, and a line on the
// trace for every block found.

#include <cstdint>
#include <vector>

constexpr int kBinBufferSize = 655360;

// Analyses and converts count symbols, marking gaps and block starts in
// them; bytes receives the image, of which the first length bytes are used
// and the rest are zeros. A caller that reads again may pass the same vector:
// its room is reused, never its contents.
void symbolsToBin(uint8_t* symbols, int count, std::vector<uint8_t>& bytes, int& length);

// The symbol index just after a block's checksum, or 0.
int findCrcEnd(const uint8_t* symbols, int start, int count);

// Marks the first zero of the run of 0 symbols that ends just before at.
void markGap(uint8_t* symbols, int at);

// One trace line about the block whose type byte is at offset block.
void reportBlock(int block, const uint8_t* bytes, const int* map);

// Forgets the previous block, restarts the block count and frees the
// position map; tests call it.
void resetReadAnalysis();
