/*
 * Hands out flash sectors from a single map in memory and keeps its used flags, erased bits and
 * used count in step. Marking a sector raises the count and clears its erased bit, and releasing
 * one lowers the count again, so free space is found by subtraction. allocSectors refuses until
 * usedKnown is set, then goes from a whole block to single sectors and undoes its marks when it
 * falls short.
 */
#include "store/sector_map.h"

#include <algorithm>

#include "device/connection.h"
#include "device/flash.h"

namespace {

SectorMap theMap;

bool blockFree(int start) {
  for (int s = start; s < start + kBlockSectors; ++s)
    if (theMap.used[s]) return false;
  return true;
}

bool blockErased(int start) {
  for (int s = start; s < start + kBlockSectors; ++s)
    if (!sectorErased(s)) return false;
  return true;
}

// Rounds firstUsable up to a multiple of 16: 32 stays 32, while 33 would give 48.
int firstBlockStart() { return (theMap.firstUsable + kBlockSectors - 1) / kBlockSectors * kBlockSectors; }

// The first free block that is fully erased, else the first free one; -1 for none.
int chooseBlock(Connection& connection, bool& erased) {
  int first = -1;
  for (int s = firstBlockStart(); s + kBlockSectors <= sectorCount(connection); s += kBlockSectors) {
    if (!blockFree(s)) continue;
    if (blockErased(s)) {
      erased = true;
      return s;
    }
    if (first < 0) first = s;
  }
  erased = false;
  return first;
}

}  // namespace

SectorMap& sectorMap() { return theMap; }

void initSectorMap(const Connection& connection) { theMap.firstUsable = connection.info.firstUsable; }

int sectorCount(const Connection& connection) { return std::min(connection.info.flashSize / kSectorSize, kMaxSectors); }

int freeSectors(const Connection& connection) { return connection.info.capacitySectors - theMap.usedCount; }

// Sector 35 is bit 3 of byte 4.
bool sectorErased(int sector) { return (theMap.erased[sector / 8] >> (sector % 8)) & 1; }

void setSectorErased(int sector, bool erased) {
  uint8_t bit = static_cast<uint8_t>(1u << (sector % 8));
  if (erased) {
    theMap.erased[sector / 8] |= bit;
  } else {
    theMap.erased[sector / 8] &= static_cast<uint8_t>(~bit);
  }
}

bool markSectorUsed(const Connection& connection, int sector) {
  if (sector < theMap.firstUsable || sector >= sectorCount(connection) || theMap.used[sector]) return false;
  theMap.used[sector] = 1;
  setSectorErased(sector, false);
  ++theMap.usedCount;
  return true;
}

void releaseSector(int sector) {
  if (sector < 0 || sector >= kMaxSectors || !theMap.used[sector]) return;
  theMap.used[sector] = 0;
  // usedCount leaves reserved sectors out, so releasing one of them must not lower it.
  if (sector >= theMap.firstUsable) --theMap.usedCount;
}

void recountUsedSectors() {
  theMap.usedCount = 0;
  for (int s = theMap.firstUsable; s < kMaxSectors; ++s) theMap.usedCount += theMap.used[s];
}

bool allocSectors(Connection& connection, int n, uint16_t* out, bool* wasErased) {
  if (!theMap.usedKnown || n <= 0 || freeSectors(connection) < n) return false;
  int taken = 0;
  auto take = [&](int sector, bool erased) {
    out[taken] = static_cast<uint16_t>(sector);
    if (wasErased) wasErased[taken] = erased;
    markSectorUsed(connection, sector);
    ++taken;
  };
  // At most one block is taken: n = 33 gets 16 sectors here and 17 from the loops below.
  if (n >= kBlockSectors) {
    bool erased = false;
    int block = chooseBlock(connection, erased);
    if (block >= 0) {
      // The address is in bytes: block 48 starts at 48 * 4096 = 196608. If the result is false,
      // each sector's own bit decides below.
      if (!erased && !connection.info.pageErasable) erased = blockErase(connection, uint32_t(block) * kSectorSize);
      // The erased bit is read before take runs, because marking the sector clears it.
      for (int s = block; s < block + kBlockSectors; ++s) take(s, erased || sectorErased(s));
    }
  }
  for (int s = theMap.firstUsable; s < sectorCount(connection) && taken < n; ++s)
    if (!theMap.used[s] && sectorErased(s)) take(s, true);
  for (int s = theMap.firstUsable; s < sectorCount(connection) && taken < n; ++s)
    if (!theMap.used[s]) take(s, false);
  if (taken == n) return true;
  // A short allocation gives back what it took: those sectors hold nothing yet.
  for (int i = 0; i < taken; ++i) releaseSector(out[i]);
  return false;
}

void resetSectorMap() { theMap = SectorMap{}; }
