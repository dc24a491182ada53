#include "store/eraser.h"

#include <atomic>
#include <thread>

#include "device/flash.h"
#include "store/erased_map.h"
#include "store/scan.h"
#include "store/sector_map.h"

namespace {

struct Eraser {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
};

Eraser eraser;

bool blockFreeNotErased(const SectorMap& map, int start) {
  bool allErased = true;
  for (int s = start; s < start + kBlockSectors; ++s) {
    if (map.used[s]) return false;
    allErased = allErased && sectorErased(s);
  }
  return !allErased;
}

void eraseFreeBlocks(Connection& connection, int first, int sectors) {
  const SectorMap& map = sectorMap();
  int start = (first + kBlockSectors - 1) / kBlockSectors * kBlockSectors;
  for (int s = start; s + kBlockSectors <= sectors && !eraser.stop; s += kBlockSectors) {
    if (!blockFreeNotErased(map, s)) continue;
    if (blockErase(connection, uint32_t(s) * kSectorSize)) {
      for (int i = s; i < s + kBlockSectors; ++i) setSectorErased(i, true);
    } else {
      eraser.stop = true;
    }
  }
}

void eraseFreeSectors(Connection& connection, int first, int sectors) {
  const SectorMap& map = sectorMap();
  for (int s = first; s < sectors && !eraser.stop; ++s) {
    if (map.used[s] || sectorErased(s)) continue;
    if (sectorErase(connection, uint32_t(s) * kSectorSize)) {
      setSectorErased(s, true);
    } else {
      eraser.stop = true;
    }
  }
}

// The pass works on the geometry taken when it started; meanwhile it alone
// reads the used flags and writes the erased bits.
void eraserThread(ConnectionRef connection, int first, int sectors) {
  eraseFreeBlocks(*connection, first, sectors);
  eraseFreeSectors(*connection, first, sectors);
  eraser.running = false;
}

}  // namespace

void startEraser(const ConnectionRef& connection) {
  if (eraser.thread.joinable() || !gameTable().valid || !erasedMapLoaded()) return;
  eraser.stop = false;
  eraser.running = true;
  eraser.thread = std::thread(eraserThread, connection, sectorMap().firstUsable, sectorCount(*connection));
}

void stopEraser() {
  if (!eraser.thread.joinable()) return;
  eraser.stop = true;
  // Bounded: the pass checks the flag after every erase, and each erase's
  // wait ends at the chip's limit.
  eraser.thread.join();
}

bool eraserRunning() { return eraser.running; }
bool eraserStopRequested() { return eraser.stop; }

void resetEraser() {
  stopEraser();
  eraser.stop = false;
  eraser.running = false;
}
