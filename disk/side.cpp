/*
 * Holds the constant tables for the forms of a disk side, and small stateless helpers that check a
 * block, recognise a side's first bytes, find the header pattern and name things for messages.
 */
#include "disk/side.h"

#include <algorithm>

const uint8_t headerPattern[kHeaderPatternLength] = {
    1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2, 2, 1, 0, 1, 0,
    0, 1, 1, 2, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0};

const uint8_t mfmNibbleTable[16] = {0xAA, 0xAD, 0xB6, 0xB5, 0xDA, 0xDD, 0xD6, 0xD5,
                                    0x6A, 0x6D, 0x76, 0x75, 0x5A, 0x5D, 0x56, 0x55};

const uint8_t fdsFileHeader[16] = {'F', 'D', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

const uint8_t binStartBytes[16] = {0x80, 0x01, '*', 'N', 'I', 'N', 'T', 'E',
                                   'N',  'D',  'O', '-', 'H', 'V', 'C', '*'};

uint32_t block_crc(const uint8_t* data, int length) {
  // The start value stands for the start mark 0x80 in front of the block.
  uint32_t reg = 0x8000;
  for (int i = 0; i < length; ++i) {
    // The byte enters above the 16-bit register and eight right shifts bring it in, lowest bit
    // first. The bits above 15 are clear again by then, so the next byte can be ORed in.
    reg |= static_cast<uint32_t>(data[i]) << 16;
    for (int bit = 0; bit < 8; ++bit) {
      if (reg & 1) reg ^= 0x10810;
      reg >>= 1;
    }
  }
  return reg;
}

bool startsSide(const uint8_t* block) { return block[0] == 0x01 && block[1] == '*' && block[2] == 'N'; }

bool isGameDoctorHead(const uint8_t* data, int length) { return length >= 6 && startsSide(data + 3); }

int findHeaderPattern(const uint8_t* symbols, int count) {
  // With fewer than 32 symbols last is zero or negative, so the loop does not run and the result
  // is -1.
  int last = std::min(65536, count - kHeaderPatternLength + 1);
  for (int p = 0; p < last; ++p) {
    if (std::equal(headerPattern, headerPattern + kHeaderPatternLength, symbols + p)) return p;
  }
  return -1;
}

const char* fileKindName(uint8_t kind) {
  static constexpr const char* names[4] = {"PRG", "CHR", "NT", "??"};
  return names[kind & 3];
}

std::string sideAtPosition(int index) {
  return "disk " + std::to_string(index / 2 + 1) + " side " + static_cast<char>('A' + index % 2);
}
