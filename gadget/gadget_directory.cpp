// The library directory as the firmware keeps it: every sector at or above
// the first one the library may use whose first four bytes are the magic of
// a game's first side, in ascending order. The firmware only points at
// candidates; the tool checks each one.

#include <algorithm>

#include "gadget/gadget_state.h"

namespace gadget {
namespace {

constexpr uint8_t kFirstSideMagic[4] = {0xFD, 0x55, 0x71, 0xCC};
constexpr uint32_t kSector = 4096;

// Page-erasable flash has no reserved area; on other chips the first 64 KB
// are the boot area. The menu area (sectors 16 to 31) is looked at too: the
// menu's own header has no magic, and after an update from an older layout a
// game may still start there until the tool moves it.
uint32_t firstListedSector(const FlashChip& chip) { return chip.model.pageErasable ? 0 : 16; }

}  // namespace

std::vector<uint16_t> listedHeaders(const State& s) {
  if (s.directoryOverridden) return s.directory;
  std::vector<uint16_t> listed;
  const std::vector<uint8_t>& memory = s.chip.memory;
  uint32_t sectors = static_cast<uint32_t>(std::min<size_t>(memory.size() / kSector, 65536));
  for (uint32_t sector = firstListedSector(s.chip); sector < sectors; ++sector) {
    const uint8_t* start = memory.data() + size_t{sector} * kSector;
    if (std::equal(kFirstSideMagic, kFirstSideMagic + 4, start))
      listed.push_back(static_cast<uint16_t>(sector));
  }
  return listed;
}

}  // namespace gadget
