#include "store/migration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/port.h"
#include "core/text.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "hid/hid.h"
#include "store/game_io.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"

namespace {

constexpr int kBlockSize = kBlockSectors * kSectorSize;
constexpr int kOldHeaderRead = 255;
constexpr int kBlockListSize = 8;
constexpr int kBlockNameOffset = 16;
constexpr int kBlockNameEnd = 254;  // the name's last unit ends at byte 253
constexpr int kPagesPerSector = kSectorSize / kPageSize;
constexpr int kPageListSize = 9;  // side header pages a first header holds
constexpr int kPageValues = 26;   // 17 data locations and the page list

struct MigrationState {
  // The old block 0 and its place, taken before the firmware is written and
  // used once the new firmware runs.
  BlockZeroPlan plan;
  bool blockSaved = false;
  bool menuAreaNeedsRoom = false;  // the last move out of the menu's area had no room
};

MigrationState state;

bool readFailed(Connection& connection, uint32_t address) {
  setStoreError("Reading the flash at 0x%X failed: %s", address, hidError(connection.info.hidDevice));
  return false;
}

bool writeFailed(Connection& connection, uint32_t address) {
  setStoreError("Writing the flash at 0x%X failed: %s", address, hidError(connection.info.hidDevice));
  return false;
}

// A sector rewritten in place: the caller keeps what it is to hold first.
bool rewriteSector(Connection& connection, uint32_t address, const uint8_t* bytes, const KeepSector& keep) {
  if (keep && !keep(address, bytes)) return false;
  if (!flashWrite(connection, address, bytes, kSectorSize, nullptr)) return writeFailed(connection, address);
  return true;
}

bool isMagic(const uint8_t* bytes) {
  uint32_t magic = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
  return magic == kFirstSideMagic || magic == kLaterSideMagic;
}

// A block that begins a game of the old layout: a block list, a name, and
// no header of the current layout (a block converted by an earlier run).
bool startsBlockGame(const uint8_t* h) {
  return h[0] != 0xFF && (h[kBlockNameOffset] | h[kBlockNameOffset + 1]) != 0 && !isMagic(h);
}

int blockGameSides(const uint8_t* h) {
  int n = 1;
  while (n < kBlockListSize && h[n] != 0xFF) ++n;
  return n;
}

// The old name is UTF-16 with its low byte first; the stored name keeps at
// most 193 bytes and its NUL.
std::string blockGameName(const uint8_t* h) {
  std::u16string wide;
  for (int at = kBlockNameOffset; at + 1 < kBlockNameEnd; at += 2) {
    char16_t unit = static_cast<char16_t>(h[at] | (h[at + 1] << 8));
    if (unit == 0) break;
    wide += unit;
  }
  std::string name = utf16ToUtf8(wide);
  size_t length = std::min(name.size(), size_t{kNameSize - 1});
  while (length > 0 && length < name.size() && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80)
    --length;
  name.resize(length);
  return name;
}

// The blocks a game of the old layout lists, its header's block first.
std::vector<int> blockGameBlocks(const uint8_t* h) {
  int n = blockGameSides(h);
  return std::vector<int>(h, h + n);
}

// Every game header of the old layout, read with the basic command set (the
// old firmware runs); block 0 comes from the copy taken of it.
bool readBlockHeaders(Connection& connection, const std::vector<uint8_t>& block0, int blocks,
                      std::vector<std::pair<int, std::vector<uint8_t>>>& games) {
  std::vector<uint8_t> h(kOldHeaderRead);
  for (int i = 0; i < blocks; ++i) {
    if (i == 0) {
      std::memcpy(h.data(), block0.data(), kOldHeaderRead);
    } else if (!oldSpi_read(connection, kOldHeaderRead, h.data(), uint32_t(i) * kBlockSize)) {
      return readFailed(connection, uint32_t(i) * kBlockSize);
    }
    if (startsBlockGame(h.data())) games.emplace_back(i, h);
  }
  return true;
}

// Rewrites the first sector of every side of the game whose header is h,
// its later sides first: a cut in between leaves the old header in place,
// and the next run converts the whole game again.
bool convertBlockGame(Connection& connection, const uint8_t* h, int target, const KeepSector& keep) {
  int n = blockGameSides(h);
  int list[kBlockListSize];
  for (int k = 0; k < n; ++k) list[k] = h[k] == 0 && target >= 0 ? target : h[k];
  std::string name = blockGameName(h);
  std::vector<uint8_t> sector(kSectorSize);
  for (int k = n - 1; k >= 0; --k) {
    uint32_t address = uint32_t(list[k]) * kBlockSize;
    if (!flashRead(connection, sector.data(), address, kSectorSize)) return readFailed(connection, address);
    std::memset(sector.data(), 0xFF, kSlotHeaderSize);
    SideHeader& header = *reinterpret_cast<SideHeader*>(sector.data());
    if (k == 0) {
      std::memcpy(header.name, name.c_str(), name.size() + 1);
      header.sideCount = static_cast<uint8_t>(n);
    }
    for (int s = 0; s < kBlockSectors; ++s)
      setHeaderSector(header, s, static_cast<uint16_t>(list[k] * kBlockSectors + s));
    header.sectorCount = kBlockSectors;
    if (k < n - 1) setHeaderNext(header, static_cast<uint16_t>(list[k + 1] * kBlockSectors));
    setHeaderMagic(header, k == 0 ? kFirstSideMagic : kLaterSideMagic);
    header.kind = kKindFds;
    header.version = kHeaderVersion;
    if (!rewriteSector(connection, address, sector.data(), keep)) return false;
  }
  return true;
}

uint16_t bigEndianAt(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

enum class PageSide { Converted, Left, Failed };

void readPageValues(const uint8_t* h, uint16_t* values) {
  for (int v = 0; v < kPageValues; ++v) values[v] = bigEndianAt(h + offsetof(SideHeader, sectors) + 2 * v);
}

// Only an unconverted header at the start of a sector can be named by a
// sector number.
bool convertiblePageHeader(const uint8_t* h, const uint16_t* values, uint16_t page) {
  return isMagic(h) && h[4] == 0xFF && values[0] == page && page % kPagesPerSector == 0;
}

// The game's first header: its side count and the pages of its side headers.
PageSide readPageGame(Connection& connection, std::vector<uint8_t>& buffer, uint16_t* pages, int& sideCount) {
  uint32_t address = uint32_t{pages[0]} * kPageSize;
  if (!flashRead(connection, buffer.data(), address, kSectorSize)) {
    readFailed(connection, address);
    return PageSide::Failed;
  }
  uint16_t values[kPageValues];
  readPageValues(buffer.data(), values);
  sideCount = buffer[7];
  // A header whose own page list does not start where it lies would send
  // the rewritten header elsewhere.
  if (values[kMaxSideSectors] != pages[0] || !convertiblePageHeader(buffer.data(), values, pages[0]))
    return PageSide::Left;
  std::copy(values + kMaxSideSectors, values + kPageValues, pages);
  return PageSide::Converted;
}

// Converts the side header at pages[k] into the current layout. pages holds
// the game's side header pages; sideCount the first header's side count.
PageSide convertPageSide(Connection& connection, std::vector<uint8_t>& buffer, int k, const uint16_t* pages,
                         int sideCount, const KeepSector& keep) {
  uint32_t address = uint32_t{pages[k]} * kPageSize;
  if (!flashRead(connection, buffer.data(), address, kSectorSize)) {
    readFailed(connection, address);
    return PageSide::Failed;
  }
  uint8_t* h = buffer.data();
  uint16_t values[kPageValues];
  readPageValues(h, values);
  if (!convertiblePageHeader(h, values, pages[k])) return PageSide::Left;
  uint8_t magic[4];
  std::memcpy(magic, h, 4);
  uint8_t count = h[7];
  uint8_t sectors = static_cast<uint8_t>(std::min<int>(h[8], kMaxSideSectors));
  uint8_t kind = h[9];
  std::memset(h, 0xFF, kHeaderFieldsSize);
  SideHeader& header = *reinterpret_cast<SideHeader*>(h);
  std::memcpy(header.magic, magic, 4);
  header.version = kHeaderVersion;
  header.sideCount = count;
  // Past the ninth side no header page is known: the chain ends there
  // unfinished and the next scan deletes the game as broken.
  if (k < sideCount - 1 && k + 1 < kPageListSize)
    setHeaderNext(header, static_cast<uint16_t>(pages[k + 1] / kPagesPerSector));
  header.sectorCount = sectors;
  header.kind = kind;
  for (int s = 0; s < sectors; ++s)
    setHeaderSector(header, s, static_cast<uint16_t>(values[s] / kPagesPerSector));
  return rewriteSector(connection, address, h, keep) ? PageSide::Converted : PageSide::Failed;
}

bool inMenuArea(int sector) { return sector >= kMenuFirstSector && sector < kMenuFirstSector + kMenuSectors; }

// Whether any sector of the game lies in the menu's area.
bool reachesMenuArea(const GameEntry& game) {
  for (int j = 0; j < std::min<int>(game.sides, kMaxSides); ++j)
    for (int k = 0; k < std::min<int>(game.sideSectors[j], kMaxSideSectors); ++k)
      if (inMenuArea(game.sectors[j][k])) return true;
  return false;
}

// A scan that lets games reach into the menu area, so that the ones there
// are listed rather than held; the table is left invalid, as it was built
// with the wrong reserved area, and the free space counts only what a new
// copy may take.
bool scanWithMenuArea(Connection& connection) {
  SectorMap& map = sectorMap();
  int32_t firstUsable = map.firstUsable;
  map.firstUsable = kMenuFirstSector;
  bool scanned = scanGames(connection);
  map.firstUsable = firstUsable;
  recountUsedSectors();
  invalidateGameTable();
  return scanned;
}

bool sameTracks(const std::vector<TrackSlot>& a, const std::vector<TrackSlot>& b) {
  if (a.size() != b.size()) return false;
  for (size_t s = 0; s < a.size(); ++s)
    if (std::memcmp(a[s].track, b[s].track, kTrackAreaSize) != 0) return false;
  return true;
}

std::string nameOf(const GameEntry& game) { return std::string(game.name, strnlen(game.name, kNameSize)); }

// A listed game outside the menu area that holds exactly these sides under
// this name: the copy an earlier, cut-off move already wrote.
const GameEntry* findCopy(Connection& connection, const GameEntry& old, const std::vector<TrackSlot>& slots) {
  const GameTable& table = gameTable();
  for (int g = 0; g < table.count; ++g) {
    const GameEntry& game = table.games[g];
    if (game.sectors[0][0] == old.sectors[0][0] || reachesMenuArea(game)) continue;
    if (nameOf(game) != nameOf(old) || game.kind != old.kind || game.sides != old.sides) continue;
    std::vector<TrackSlot> check;
    if (readGame(connection, game, check, nullptr, true) == game.sides && sameTracks(slots, check)) return &game;
  }
  return nullptr;
}

// The old copy goes: the headers of its later sides in the menu area
// first, its first header last, so that a cut in between leaves a game the
// next scan deletes as broken, never one the menu is written over.
bool deleteOldCopy(Connection& connection, GameEntry old) {
  const uint8_t zero = 0x00;
  bool deleted = true;
  for (int j = 1; j < std::min<int>(old.sides, kMaxSides); ++j) {
    uint16_t at = old.sectors[j][0];
    if (inMenuArea(at)) deleted = oldSpi_pageProgram(connection, 1, uint32_t{at} * kSectorSize, &zero) && deleted;
  }
  deleted = deleted && deleteGame(connection, old);
  if (!deleted) return writeFailed(connection, uint32_t{old.sectors[0][0]} * kSectorSize);
  return true;
}

// Writes a copy of the game above the menu area and checks it reads back
// whole; a copy that does not is deleted again.
bool copyAboveMenuArea(Connection& connection, const GameEntry& old, std::vector<TrackSlot>& slots) {
  const GameTable& table = gameTable();
  std::string name = nameOf(old);
  int needed = 0;
  for (int j = 0; j < old.sides; ++j) needed += old.sideSectors[j];
  if (freeSectors(connection) < needed) {
    state.menuAreaNeedsRoom = true;
    setStoreError("%s lies in the menu's area and needs %d free sectors to move; %d are free. "
                  "Remove games to make room: the menu is written once it has moved.",
                  name.c_str(), needed, freeSectors(connection));
    return false;
  }
  std::vector<uint16_t> before;
  for (int g = 0; g < table.count; ++g) before.push_back(table.games[g].sectors[0][0]);
  if (!writeGame(connection, slots.data(), name, old.sides, old.kind, nullptr)) return false;
  if (!scanWithMenuArea(connection)) return false;
  const GameEntry* copy = nullptr;
  for (int g = 0; g < table.count && !copy; ++g)
    if (std::find(before.begin(), before.end(), table.games[g].sectors[0][0]) == before.end())
      copy = &table.games[g];
  std::vector<TrackSlot> check;
  if (copy && copy->sides == old.sides && readGame(connection, *copy, check, nullptr, true) == old.sides &&
      sameTracks(slots, check))
    return true;
  if (copy) {
    GameEntry unwanted = *copy;
    deleteGame(connection, unwanted);
  }
  setStoreError("The copy of %s did not read back whole; the game stays in the menu area.", name.c_str());
  return false;
}

// Block 0 of a layout-1 library is needed when it starts a game or a game
// keeps a side there.
bool blockZeroNeeded(const std::vector<std::pair<int, std::vector<uint8_t>>>& games) {
  for (const auto& [block, h] : games)
    for (int b : blockGameBlocks(h.data()))
      if (b == 0) return true;
  return false;
}

// A block no game lists, outside block 0, the menu's block and the last one.
int freeBlock(const std::vector<std::pair<int, std::vector<uint8_t>>>& games, int blocks) {
  std::vector<bool> used(blocks, false);
  for (const auto& [block, h] : games)
    for (int b : blockGameBlocks(h.data()))
      if (b < blocks) used[b] = true;
  for (int b = 2; b < blocks - 1; ++b)
    if (!used[b]) return b;
  return -1;
}

}  // namespace

bool planBlockZero(Connection& connection, BlockZeroPlan& plan) {
  plan = BlockZeroPlan{};
  if (connection.info.pageErasable) return true;
  int blocks = connection.info.flashSize / kBlockSize;
  plan.block.assign(kBlockSize, 0xFF);
  if (!oldSpi_read(connection, kBlockSize, plan.block.data(), 0)) {
    plan.block.clear();
    return readFailed(connection, 0);
  }
  std::vector<std::pair<int, std::vector<uint8_t>>> games;
  if (!readBlockHeaders(connection, plan.block, blocks, games)) return false;
  if (!blockZeroNeeded(games)) return true;
  int last = blocks - 1;
  for (const auto& [block, h] : games) {
    std::vector<int> list = blockGameBlocks(h.data());
    if (std::find(list.begin(), list.end(), last) == list.end()) continue;
    plan.target = freeBlock(games, blocks);
    if (plan.target < 0)
      plan.refusal = "The game " + blockGameName(h.data()) +
                     " keeps a side in the last block of the flash, where the old block 0 must go, and no "
                     "block is free for it. Remove that game with the old firmware first; nothing was changed.";
    return true;
  }
  plan.target = last;
  return true;
}

bool placeBlockZero(Connection& connection, const std::vector<uint8_t>& block, int target) {
  if (target < 0) return true;
  uint32_t address = uint32_t(target) * kBlockSize;
  if (block.size() != size_t(kBlockSize) || !flashWrite(connection, address, block.data(), kBlockSize, nullptr))
    return writeFailed(connection, address);
  // Block 0 no longer holds a game header.
  const uint8_t noName[2] = {0x00, 0x00};
  if (!oldSpi_pageProgram(connection, 2, kBlockNameOffset, noName)) return writeFailed(connection, kBlockNameOffset);
  return true;
}

bool convertBlockGames(Connection& connection, const Port& port, int target, const KeepSector& keep) {
  showMigrationProgress(port, 0.0f);
  int blocks = connection.info.flashSize / kBlockSize;
  for (int i = 0; i < blocks; ++i) {
    showMigrationProgress(port, static_cast<float>(i) / blocks);
    uint8_t h[kOldHeaderRead];
    if (!flashRead(connection, h, uint32_t(i) * kBlockSize, sizeof h))
      return readFailed(connection, uint32_t(i) * kBlockSize);
    if (startsBlockGame(h) && !convertBlockGame(connection, h, target, keep)) return false;
  }
  return true;
}

bool migrateBlockLayout(Connection& connection, const Port& port, bool save) {
  if (save) {
    state.blockSaved = planBlockZero(connection, state.plan);
    return state.blockSaved;
  }
  bool converted = false;
  if (!connection.info.pageErasable && !state.blockSaved) {
    // Without the old block 0 its copy would be written from nothing.
    setStoreError("No block 0 was kept before the firmware was written.");
  } else if (!state.plan.refusal.empty()) {
    setStoreError("%s", state.plan.refusal.c_str());
  } else {
    converted = placeBlockZero(connection, state.plan.block, state.plan.target) &&
                convertBlockGames(connection, port, state.plan.target, {}) && relocateMenuAreaGame(connection);
  }
  state.plan = BlockZeroPlan{};
  state.blockSaved = false;
  return converted;
}

bool convertPageLayout(Connection& connection, const Port& port, const KeepSector& keep) {
  showMigrationProgress(port, 0.0f);
  std::vector<uint8_t> buffer(kSectorSize);
  uint16_t directory[2 * 256];
  int n = dev_headerList(connection, directory);
  if (n < 0) {
    setStoreError("dev_headerList() failed: %s", hidError(connection.info.hidDevice));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    showMigrationProgress(port, static_cast<float>(i) / n);
    uint16_t pages[kPageListSize];
    std::fill(pages, pages + kPageListSize, kNoSector);
    pages[0] = static_cast<uint16_t>(directory[i] * kPagesPerSector);
    int sideCount = 1;
    PageSide first = readPageGame(connection, buffer, pages, sideCount);
    if (first == PageSide::Failed) return false;
    if (first == PageSide::Left) continue;
    // The first header last: until it is converted the whole game is
    // converted again by the next run.
    for (int k = std::min(std::max(sideCount, 1), kPageListSize) - 1; k >= 0; --k)
      if (convertPageSide(connection, buffer, k, pages, sideCount, keep) == PageSide::Failed) return false;
  }
  return true;
}

bool migratePageLayout(Connection& connection, const Port& port) {
  return convertPageLayout(connection, port, {}) && relocateMenuAreaGame(connection);
}

bool relocateMenuAreaGame(Connection& connection) {
  state.menuAreaNeedsRoom = false;
  if (connection.info.pageErasable) return true;
  // One game a round; each round moves one, so the rounds are bounded.
  for (int round = 0; round <= kMaxGames; ++round) {
    if (!scanWithMenuArea(connection)) return false;
    const GameTable& table = gameTable();
    int found = -1;
    for (int g = 0; g < table.count && found < 0; ++g)
      if (reachesMenuArea(table.games[g])) found = g;
    if (found < 0) return true;
    GameEntry old = table.games[found];
    // Every kind moves, a saver-disk game with all its sides: one left here
    // would be overwritten by the menu.
    std::vector<TrackSlot> slots;
    if (readGame(connection, old, slots, nullptr, true) != old.sides) {
      setStoreError("%s lies in the menu's area and could not be read to move it.", nameOf(old).c_str());
      return false;
    }
    // The old copy goes only once a new one is in the flash whole.
    if (!findCopy(connection, old, slots) && !copyAboveMenuArea(connection, old, slots)) return false;
    if (!deleteOldCopy(connection, old)) return false;
  }
  return false;
}

std::string migrationProgressText(float fraction) {
  // Truncated toward zero; anything outside a percentage is held to its range.
  float percent = std::isfinite(fraction) ? std::clamp(fraction * 100.0f, -1e6f, 1e6f) : 0.0f;
  char text[65];
  std::snprintf(text, sizeof text, "Updating flash (%d%%)...", static_cast<int>(percent));
  return text;
}

void showMigrationProgress(const Port& port, float fraction) {
  portTell(port, StatusText{migrationProgressText(fraction)});
}

bool migrationBlockKept() { return state.blockSaved; }
bool menuAreaNeedsRoom() { return state.menuAreaNeedsRoom; }

void resetMigration() { state = MigrationState{}; }
