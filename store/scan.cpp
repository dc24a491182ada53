#include "store/scan.h"

#include <algorithm>
#include <cstring>

#include "device/connection.h"
#include "device/flash.h"
#include "device/hid.h"
#include "device/transport.h"
#include "store/sector_map.h"
#include "store/store_error.h"

namespace {

GameTable table;

enum class Candidate { Listed, Skipped, Broken, ReadFailed };

bool readHeader(SideHeader& header, uint16_t sector, int count) {
  if (flashRead(reinterpret_cast<uint8_t*>(&header), uint32_t{sector} * kSectorSize, count))
    return true;
  setStoreError("Reading the header at sector %d failed: %s", sector,
                hidError(deviceInfo.hidDevice));
  return false;
}

// Claims the side's sectors for the game. On a clash, a sector outside the
// usable area or outside the flash, it gives back what it claimed.
bool claimSide(const uint16_t* sectors, int count) {
  for (int k = 0; k < count; ++k) {
    if (markSectorUsed(sectors[k])) continue;
    for (int i = 0; i < k; ++i) releaseSector(sectors[i]);
    return false;
  }
  return true;
}

// Walks the chain of sides that starts at sector first into game, claiming
// the sectors of every complete side.
Candidate walkGame(uint16_t first, GameEntry& game) {
  // An entry outside the flash would reach, through the chip's address wrap,
  // some other game's header.
  if (first >= sectorCount()) return Candidate::Skipped;
  // A game in the reserved area is not the library's to repair: after a
  // firmware update one may wait there to be moved out of the menu's way.
  if (first < sectorMap().firstUsable) return Candidate::Skipped;
  SideHeader header;
  if (!readHeader(header, first, 255)) return Candidate::ReadFailed;
  reinterpret_cast<uint8_t*>(&header)[255] = 0;
  if (headerMagic(header) != kFirstSideMagic || header.version != kHeaderVersion ||
      headerSector(header, 0) != first)
    return Candidate::Skipped;
  std::memcpy(game.name, header.name, kNameSize);
  game.kind = header.kind;
  game.sectors[0][0] = first;
  // A game of no sides would be listed with its header sector unclaimed, free
  // for the next game to overwrite; one of more than 16 does not fit a record.
  int sideCount = header.sideCount;
  Candidate result = (sideCount == 0 || sideCount > kMaxSides) ? Candidate::Broken : Candidate::Listed;
  int sides = 0;
  int total = 0;
  uint16_t at = first;
  for (int j = 0; j < sideCount && result == Candidate::Listed; ++j) {
    if (j > 0) {
      at = headerNext(header);
      if (at >= sectorCount()) {
        result = Candidate::Broken;
        break;
      }
      if (!readHeader(header, at, kHeaderFieldsSize)) return Candidate::ReadFailed;
      if (headerMagic(header) != kLaterSideMagic || header.version != kHeaderVersion) {
        result = Candidate::Broken;
        break;
      }
    }
    // Only 16 or 17 sectors exist in a side; a side must start where its
    // header is, or that sector would stay unclaimed.
    int count = header.sectorCount;
    if ((count != 16 && count != 17) || headerSector(header, 0) != at) {
      result = Candidate::Broken;
      break;
    }
    for (int k = 0; k < kMaxSideSectors; ++k) game.sectors[j][k] = headerSector(header, k);
    game.sideSectors[j] = static_cast<uint8_t>(count);
    if (!claimSide(game.sectors[j], count)) {
      result = Candidate::Broken;
      break;
    }
    total += count;
    ++sides;
  }
  game.sides = static_cast<uint8_t>(sides);
  game.totalSectors = static_cast<uint8_t>(total);
  game.sectors[0][0] = first;
  return result;
}

}  // namespace

const GameTable& gameTable() { return table; }

void invalidateGameTable() { table.valid = false; }

bool scanGames() {
  table.valid = false;
  SectorMap& map = sectorMap();
  map.usedKnown = false;
  std::memset(map.used, 0, sizeof map.used);
  map.usedCount = 0;
  std::memset(table.games, 0, sizeof table.games);
  table.count = 0;
  uint16_t directory[kMaxGames];
  int entries = dev_headerList(directory);
  if (entries < 0) {
    setStoreError("dev_headerList() failed: %s", hidError(deviceInfo.hidDevice));
    return false;
  }
  for (int e = 0; e < entries && table.count < kMaxGames; ++e) {
    GameEntry& game = table.games[table.count];
    switch (walkGame(directory[e], game)) {
      case Candidate::ReadFailed:
        std::memset(&game, 0, sizeof game);
        return false;
      case Candidate::Listed:
        ++table.count;
        continue;
      case Candidate::Broken:
        deleteGame(game);
        break;
      case Candidate::Skipped:
        break;
    }
    std::memset(&game, 0, sizeof game);
  }
  map.usedKnown = true;
  table.valid = true;
  return true;
}

bool deleteGame(GameEntry& entry) {
  for (int j = 0; j < std::min<int>(entry.sides, kMaxSides); ++j)
    for (int k = 0; k < std::min<int>(entry.sideSectors[j], kMaxSideSectors); ++k)
      releaseSector(entry.sectors[j][k]);
  uint16_t first = entry.sectors[0][0];
  if (first >= sectorCount()) return false;
  const uint8_t deleted = 0x00;
  return oldSpi_pageProgram(1, uint32_t{first} * kSectorSize, &deleted);
}

void resetGameTable() { table = GameTable{}; }
