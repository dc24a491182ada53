#include "store/scan.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "hid/hid.h"
#include "store/sector_map.h"
#include "store/store_error.h"

namespace {

GameTable table;
// Set by the front-end's thread, read by whichever thread scans.
std::mutex holdLock;
std::string hold;

enum class Candidate { Listed, Held, Skipped, Broken, ReadFailed };

bool readHeader(Connection& connection, SideHeader& header, uint16_t sector, int count) {
  if (flashRead(connection, reinterpret_cast<uint8_t*>(&header), uint32_t{sector} * kSectorSize, count))
    return true;
  setStoreError("Reading the header at sector %d failed: %s", sector,
                hidError(connection.info.hidDevice));
  return false;
}

// The menu's sectors on a gadget that reserves them; a game there is one a
// firmware update has yet to move.
bool inMenuArea(int sector) {
  return sectorMap().firstUsable > kMenuFirstSector && sector >= kMenuFirstSector &&
         sector < kMenuFirstSector + kMenuSectors;
}

// Claims the side's sectors for the game. On a clash, a sector outside the
// usable area or outside the flash, it gives back what it claimed.
bool claimSide(Connection& connection, const uint16_t* sectors, int count) {
  for (int k = 0; k < count; ++k) {
    if (markSectorUsed(connection, sectors[k])) continue;
    for (int i = 0; i < k; ++i) releaseSector(sectors[i]);
    return false;
  }
  return true;
}

// Reads the chain of side headers that starts at sector first into game's
// sector rows; the number of whole sides found, or -1 when a read failed.
int readChain(Connection& connection, uint16_t first, SideHeader& header, int sideCount, GameEntry& game) {
  uint16_t at = first;
  for (int j = 0; j < sideCount; ++j) {
    if (j > 0) {
      at = headerNext(header);
      if (at >= sectorCount(connection)) return j;
      if (!readHeader(connection, header, at, kHeaderFieldsSize)) return -1;
      if (headerMagic(header) != kLaterSideMagic || header.version != kHeaderVersion) return j;
    }
    // Only 16 or 17 sectors exist in a side; a side must start where its
    // header is, or that sector would stay unclaimed.
    int count = header.sectorCount;
    if ((count != 16 && count != 17) || headerSector(header, 0) != at) return j;
    for (int k = 0; k < kMaxSideSectors; ++k) game.sectors[j][k] = headerSector(header, k);
    game.sideSectors[j] = static_cast<uint8_t>(count);
  }
  return sideCount;
}

bool reachesMenuArea(const GameEntry& game, int sides) {
  for (int j = 0; j < sides; ++j)
    for (int k = 0; k < game.sideSectors[j]; ++k)
      if (inMenuArea(game.sectors[j][k])) return true;
  return false;
}

// A held game keeps every sector of its that nothing else has claimed.
void claimHeld(Connection& connection, const GameEntry& game, int sides) {
  for (int j = 0; j < sides; ++j)
    for (int k = 0; k < game.sideSectors[j]; ++k) markSectorUsed(connection, game.sectors[j][k]);
}

// Walks the chain of sides that starts at sector first into game, claiming
// the sectors of every complete side.
Candidate walkGame(Connection& connection, uint16_t first, GameEntry& game) {
  // An entry outside the flash would reach, through the chip's address wrap,
  // some other game's header.
  if (first >= sectorCount(connection)) return Candidate::Skipped;
  // The rest of the reserved area is not the library's to repair.
  if (first < sectorMap().firstUsable && !inMenuArea(first)) return Candidate::Skipped;
  SideHeader header;
  if (!readHeader(connection, header, first, 255)) return Candidate::ReadFailed;
  reinterpret_cast<uint8_t*>(&header)[255] = 0;
  if (headerMagic(header) != kFirstSideMagic || header.version != kHeaderVersion ||
      headerSector(header, 0) != first)
    return Candidate::Skipped;
  std::memcpy(game.name, header.name, kNameSize);
  game.kind = header.kind;
  // A game of no sides would be listed with its header sector unclaimed, free
  // for the next game to overwrite; one of more than 16 does not fit a record.
  int sideCount = header.sideCount;
  bool fits = sideCount > 0 && sideCount <= kMaxSides;
  int found = fits ? readChain(connection, first, header, sideCount, game) : 0;
  if (found < 0) return Candidate::ReadFailed;
  Candidate result = fits && found == sideCount ? Candidate::Listed : Candidate::Broken;
  int sides = 0;
  int total = 0;
  if (result == Candidate::Listed && reachesMenuArea(game, found)) {
    claimHeld(connection, game, found);
    sides = found;
    for (int j = 0; j < found; ++j) total += game.sideSectors[j];
    result = Candidate::Held;
  }
  for (int j = 0; j < found && result != Candidate::Held; ++j) {
    if (!claimSide(connection, game.sectors[j], game.sideSectors[j])) {
      result = Candidate::Broken;
      break;
    }
    total += game.sideSectors[j];
    ++sides;
  }
  game.sides = static_cast<uint8_t>(sides);
  game.totalSectors = static_cast<uint8_t>(total);
  game.sectors[0][0] = first;
  return result;
}

HeldGame heldFrom(const GameEntry& game) {
  HeldGame held;
  held.first = game.sectors[0][0];
  held.name.assign(game.name, strnlen(game.name, kNameSize));
  for (int j = 0; j < game.sides; ++j) held.sectors += game.sideSectors[j];
  return held;
}

bool walked(const std::vector<uint16_t>& firsts, uint16_t first) {
  return std::find(firsts.begin(), firsts.end(), first) != firsts.end();
}

}  // namespace

const GameTable& gameTable() { return table; }

void invalidateGameTable() { table.valid = false; }

bool scanGames(Connection& connection) {
  table.valid = false;
  SectorMap& map = sectorMap();
  map.usedKnown = false;
  std::memset(map.used, 0, sizeof map.used);
  map.usedCount = 0;
  std::memset(table.games, 0, sizeof table.games);
  table.count = 0;
  table.held.clear();
  if (std::string reason = libraryHold(); !reason.empty()) {
    setStoreError("%s", reason.c_str());
    return false;
  }
  // A chip still busy with an erase or a program that was cut short ignores
  // reads, and a game read as nothing would be taken for a broken one and
  // deleted: the scan starts only once the chip is idle.
  if (!waitReady(connection, kBlockEraseLimitMs)) {
    setStoreError("The flash did not become ready for reading: %s", hidError(connection.info.hidDevice));
    return false;
  }
  uint16_t directory[kMaxGames];
  int entries = dev_headerList(connection, directory);
  if (entries < 0) {
    setStoreError("dev_headerList() failed: %s", hidError(connection.info.hidDevice));
    return false;
  }
  // A directory may name a game twice: the second walk would find the
  // game's own sectors claimed and take it for a clash.
  std::vector<uint16_t> firsts;
  for (int e = 0; e < entries && table.count < kMaxGames; ++e) {
    if (walked(firsts, directory[e])) continue;
    firsts.push_back(directory[e]);
    GameEntry& game = table.games[table.count];
    switch (walkGame(connection, directory[e], game)) {
      case Candidate::ReadFailed:
        std::memset(&game, 0, sizeof game);
        return false;
      case Candidate::Listed:
        ++table.count;
        continue;
      case Candidate::Held:
        table.held.push_back(heldFrom(game));
        break;
      case Candidate::Broken:
        deleteGame(connection, game);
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

bool deleteGame(Connection& connection, GameEntry& entry) {
  for (int j = 0; j < std::min<int>(entry.sides, kMaxSides); ++j)
    for (int k = 0; k < std::min<int>(entry.sideSectors[j], kMaxSideSectors); ++k)
      releaseSector(entry.sectors[j][k]);
  uint16_t first = entry.sectors[0][0];
  if (first >= sectorCount(connection)) return false;
  // Still claimed after this game gave its sectors back: the header there is
  // another game's, which a broken copy only pointed at.
  if (sectorMap().used[first]) return false;
  const uint8_t deleted = 0x00;
  return oldSpi_pageProgram(connection, 1, uint32_t{first} * kSectorSize, &deleted);
}

void setLibraryHold(const std::string& reason) {
  std::lock_guard<std::mutex> lock(holdLock);
  hold = reason;
}

std::string libraryHold() {
  std::lock_guard<std::mutex> lock(holdLock);
  return hold;
}

void resetGameTable() {
  table = GameTable{};
  setLibraryHold("");
}
