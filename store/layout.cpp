#include "store/layout.h"

#include <algorithm>

uint32_t headerMagic(const SideHeader& h) {
  return h.magic[0] | (h.magic[1] << 8) | (h.magic[2] << 16) | (uint32_t{h.magic[3]} << 24);
}

void setHeaderMagic(SideHeader& h, uint32_t magic) {
  for (int i = 0; i < 4; ++i) h.magic[i] = static_cast<uint8_t>(magic >> (8 * i));
}

uint16_t headerNext(const SideHeader& h) { return static_cast<uint16_t>((h.next[0] << 8) | h.next[1]); }

void setHeaderNext(SideHeader& h, uint16_t sector) {
  h.next[0] = static_cast<uint8_t>(sector >> 8);
  h.next[1] = static_cast<uint8_t>(sector);
}

uint16_t headerSector(const SideHeader& h, int index) {
  return static_cast<uint16_t>((h.sectors[2 * index] << 8) | h.sectors[2 * index + 1]);
}

void setHeaderSector(SideHeader& h, int index, uint16_t sector) {
  h.sectors[2 * index] = static_cast<uint8_t>(sector >> 8);
  h.sectors[2 * index + 1] = static_cast<uint8_t>(sector);
}

int gameSectorCount(const GameEntry& game) {
  int total = 0;
  for (int j = 0; j < std::min<int>(game.sides, kMaxSides); ++j) total += game.sideSectors[j];
  return total;
}
