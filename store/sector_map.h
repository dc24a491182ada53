#pragma once
// The state of every 4 KB sector of the gadget's flash: which belong to games
// and which are known to hold only 0xFF. Writing takes sectors from it, the
// scan rebuilds its used part, the eraser fills in its erased part.

#include <cstdint>

#include "store/layout.h"

struct Connection;

struct SectorMap {
  int32_t firstUsable = 32;  // sectors below are reserved
  int32_t usedCount = 0;     // used sectors at or above firstUsable
  uint8_t erased[kMaxSectors / 8] = {};  // bit s % 8 of byte s / 8: sector s holds only 0xFF
  uint8_t used[kMaxSectors] = {};        // 1: sector s belongs to a game or was just handed out
  // The used flags cover every stored game: set by a successful scan only.
  // Until then nothing is handed out, so a failed scan cannot lead a write
  // over a game it did not see.
  bool usedKnown = false;
};

// The one map. Callers keep to one flash operation at a time: the eraser
// runs only while nothing else touches the map (stopEraser first).
SectorMap& sectorMap();

// Takes the first usable sector of the gadget just opened: 0 on
// page-erasable flash, else 32.
void initSectorMap(const Connection& connection);

// Sectors of the open gadget's flash the map covers (at most 8,192).
int sectorCount(const Connection& connection);
// capacitySectors - usedCount, in full width.
int freeSectors(const Connection& connection);

bool sectorErased(int sector);
void setSectorErased(int sector, bool erased);
// Marks a sector of [firstUsable, sectorCount()) that is free as used and
// not erased; false when it is outside that range or already used.
bool markSectorUsed(const Connection& connection, int sector);
// Frees a used sector; its erased bit stays clear (it still holds data).
void releaseSector(int sector);
// Counts the used flags at or above firstUsable again, after firstUsable
// was moved for a scan of the reserved area.
void recountUsedSectors();

// Hands out n sectors in the order a side uses them and marks them used:
// a free 64 KB block (an erased one first; on ordinary gadgets an unerased
// one is block-erased now) when n >= 16, then free erased sectors, then any
// free sectors. When wasErased is given, wasErased[i] tells whether out[i]
// was known to be erased when it was taken. On failure nothing stays taken.
// Refuses while the used flags are not known (no successful scan).
bool allocSectors(Connection& connection, int n, uint16_t* out, bool* wasErased = nullptr);

void resetSectorMap();
