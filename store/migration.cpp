#include "store/migration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/text.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/hid.h"
#include "device/transport.h"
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
constexpr int kMenuFirstSector = 16;

struct MigrationState {
  // The old block 0, read before the firmware is written and put into the
  // last block once the new firmware runs.
  std::vector<uint8_t> block;
  bool blockSaved = false;
  MigrationTextSink sink;
};

MigrationState state;

void freeBlock() {
  state.block.clear();
  state.block.shrink_to_fit();
  state.blockSaved = false;
}

bool readFailed(uint32_t address) {
  setStoreError("Reading the flash at 0x%X failed: %s", address, hidError(deviceInfo.hidDevice));
  return false;
}

bool writeFailed(uint32_t address) {
  setStoreError("Writing the flash at 0x%X failed: %s", address, hidError(deviceInfo.hidDevice));
  return false;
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

enum class LastBlock { Free, Used, ReadFailed };

// Whether a game of the old layout keeps a side in the last block, which
// the old block 0 is about to take. Block 0 itself is judged by the copy
// kept in memory: the flash's block 0 may hold something else by now.
LastBlock lastBlockOwner(int blocks) {
  int last = blocks - 1;
  uint8_t h[kOldHeaderRead];
  for (int i = 0; i < blocks; ++i) {
    if (i == 0) {
      std::memcpy(h, state.block.data(), sizeof h);
    } else if (!flashRead(h, uint32_t(i) * kBlockSize, sizeof h)) {
      readFailed(uint32_t(i) * kBlockSize);
      return LastBlock::ReadFailed;
    }
    if (!startsBlockGame(h)) continue;
    if (i == last) return LastBlock::Used;
    int n = blockGameSides(h);
    for (int k = 0; k < n; ++k)
      if (h[k] == last) return LastBlock::Used;
  }
  return LastBlock::Free;
}

// Rewrites the first sector of every side of the game whose header is h.
bool convertBlockGame(const uint8_t* h, int blocks) {
  int n = blockGameSides(h);
  int list[kBlockListSize];
  for (int k = 0; k < n; ++k) {
    list[k] = h[k];
    if (list[k] == 0 && !deviceInfo.pageErasable) list[k] = blocks - 1;
  }
  std::string name = blockGameName(h);
  std::vector<uint8_t> sector(kSectorSize);
  for (int k = 0; k < n; ++k) {
    uint32_t address = uint32_t(list[k]) * kBlockSize;
    if (!flashRead(sector.data(), address, kSectorSize)) return readFailed(address);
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
    if (!flashWrite(address, sector.data(), kSectorSize, nullptr)) return writeFailed(address);
  }
  return true;
}

uint16_t bigEndianAt(const uint8_t* bytes) { return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]); }

enum class PageSide { Converted, Left, Failed };

// Converts the side header at page into the current layout. pages holds the
// game's side header pages (filled from the first header); sideCount the
// first header's side count.
PageSide convertPageSide(std::vector<uint8_t>& buffer, int k, uint16_t* pages, int& sideCount) {
  uint32_t address = uint32_t{pages[k]} * kPageSize;
  if (!flashRead(buffer.data(), address, kSectorSize)) {
    readFailed(address);
    return PageSide::Failed;
  }
  uint8_t* h = buffer.data();
  uint16_t values[kPageValues];
  for (int v = 0; v < kPageValues; ++v) values[v] = bigEndianAt(h + offsetof(SideHeader, sectors) + 2 * v);
  if (k == 0) {
    sideCount = h[7];
    // A header whose own page list does not start where it lies would send
    // the rewritten header elsewhere.
    if (values[kMaxSideSectors] != pages[0]) return PageSide::Left;
    std::copy(values + kMaxSideSectors, values + kPageValues, pages);
  }
  // Only a header at the start of a sector can be named by a sector number.
  if (!isMagic(h) || h[4] != 0xFF || values[0] != pages[k] || pages[k] % kPagesPerSector != 0)
    return PageSide::Left;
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
  if (!flashWrite(address, h, kSectorSize, nullptr)) {
    writeFailed(address);
    return PageSide::Failed;
  }
  return PageSide::Converted;
}

// Where a game's side begins in the menu area.
bool inMenuArea(const GameEntry& game) {
  for (int j = 0; j < std::min<int>(game.sides, kMaxSides); ++j)
    if (game.sectors[j][0] == kMenuFirstSector) return true;
  return false;
}

// A scan that lets games reach into the menu area, so that the one there is
// listed rather than deleted; the table is left invalid, as it was built
// with the wrong reserved area.
bool scanWithMenuArea() {
  SectorMap& map = sectorMap();
  int32_t firstUsable = map.firstUsable;
  map.firstUsable = kMenuFirstSector;
  bool scanned = scanGames();
  map.firstUsable = firstUsable;
  invalidateGameTable();
  return scanned;
}

bool sameTracks(const std::vector<TrackSlot>& a, const std::vector<TrackSlot>& b) {
  if (a.size() != b.size()) return false;
  for (size_t s = 0; s < a.size(); ++s)
    if (std::memcmp(a[s].track, b[s].track, kTrackAreaSize) != 0) return false;
  return true;
}

}  // namespace

bool migrateBlockLayout(const ProgressSpan* span, bool save) {
  if (state.block.empty()) state.block.assign(kBlockSize, 0xFF);
  if (save) {
    if (deviceInfo.pageErasable) return true;
    if (!oldSpi_read(kBlockSize, state.block.data(), 0)) {
      freeBlock();
      return readFailed(0);
    }
    state.blockSaved = true;
    return true;
  }
  reportProgress(span, 0.0f);
  int blocks = deviceInfo.flashSize / kBlockSize;
  if (!deviceInfo.pageErasable) {
    // Without the old block 0 the last block would be overwritten with nothing.
    if (!state.blockSaved) {
      freeBlock();
      setStoreError("No block 0 was kept before the firmware was written.");
      return false;
    }
    switch (lastBlockOwner(blocks)) {
      case LastBlock::Free:
        break;
      case LastBlock::Used:
        freeBlock();
        setStoreError("A game keeps a side in the last block of the flash; the library stays as it was.");
        return false;
      case LastBlock::ReadFailed:
        freeBlock();
        return false;
    }
    uint32_t last = uint32_t(blocks - 1) * kBlockSize;
    if (!flashWrite(last, state.block.data(), kBlockSize, nullptr)) {
      freeBlock();
      return writeFailed(last);
    }
    const uint8_t noName[2] = {0x00, 0x00};
    if (!oldSpi_pageProgram(2, kBlockNameOffset, noName)) {
      freeBlock();
      return writeFailed(kBlockNameOffset);
    }
  }
  for (int i = 0; i < blocks; ++i) {
    reportProgress(span, static_cast<float>(i) / blocks);
    uint8_t h[kOldHeaderRead];
    if (!flashRead(h, uint32_t(i) * kBlockSize, sizeof h)) {
      freeBlock();
      return readFailed(uint32_t(i) * kBlockSize);
    }
    if (!startsBlockGame(h)) continue;
    if (!convertBlockGame(h, blocks)) {
      freeBlock();
      return false;
    }
  }
  bool relocated = relocateMenuAreaGame();
  freeBlock();
  return relocated;
}

bool migratePageLayout() {
  showMigrationProgress(0.0f);
  std::vector<uint8_t> buffer(kSectorSize);
  uint16_t directory[2 * 256];
  int n = dev_headerList(directory);
  if (n < 0) {
    setStoreError("dev_headerList() failed: %s", hidError(deviceInfo.hidDevice));
    return false;
  }
  for (int i = 0; i < n; ++i) {
    showMigrationProgress(static_cast<float>(i) / n);
    uint16_t pages[kPageListSize];
    std::fill(pages, pages + kPageListSize, kNoSector);
    pages[0] = static_cast<uint16_t>(directory[i] * kPagesPerSector);
    int sideCount = 1;
    for (int k = 0; k < sideCount && k < kPageListSize; ++k) {
      PageSide result = convertPageSide(buffer, k, pages, sideCount);
      if (result == PageSide::Failed) return false;
      if (result == PageSide::Left) break;
    }
  }
  return relocateMenuAreaGame();
}

bool relocateMenuAreaGame() {
  if (deviceInfo.pageErasable) return true;
  if (!scanWithMenuArea()) return false;
  const GameTable& table = gameTable();
  int found = -1;
  for (int g = 0; g < table.count && found < 0; ++g)
    if (inMenuArea(table.games[g])) found = g;
  if (found < 0) return true;
  GameEntry old = table.games[found];
  // Every kind moves, a saver-disk game with all its sides: one left here
  // would be overwritten by the menu.
  std::vector<uint16_t> before;
  for (int g = 0; g < table.count; ++g) before.push_back(table.games[g].sectors[0][0]);

  std::vector<TrackSlot> slots;
  if (readGame(old, slots, nullptr, true) == 0) return false;
  std::string name(old.name, strnlen(old.name, kNameSize));
  // The old copy goes only once the new one is in the flash whole: a write
  // that fails deletes what it wrote, and the game stays where it was.
  if (!writeGame(slots.data(), name, old.sides, old.kind, nullptr)) return false;
  if (!scanWithMenuArea()) return false;
  const GameEntry* copy = nullptr;
  for (int g = 0; g < table.count && !copy; ++g)
    if (std::find(before.begin(), before.end(), table.games[g].sectors[0][0]) == before.end())
      copy = &table.games[g];
  std::vector<TrackSlot> check;
  if (!copy || copy->sides != old.sides || readGame(*copy, check, nullptr, true) != old.sides ||
      !sameTracks(slots, check)) {
    if (copy) {
      GameEntry unwanted = *copy;
      deleteGame(unwanted);
    }
    setStoreError("The copy of %s did not read back whole; the game stays in the menu area.", name.c_str());
    return false;
  }
  bool deleted = deleteGame(old);
  // The old copy's later sides in the menu area lose their magic too: the
  // menu is written there only when nothing there looks like a game.
  const uint8_t zero = 0x00;
  for (int j = 1; j < std::min<int>(old.sides, kMaxSides); ++j) {
    uint16_t at = old.sectors[j][0];
    if (at >= kMenuFirstSector && at < kMenuFirstSector + 16)
      deleted = oldSpi_pageProgram(1, uint32_t{at} * kSectorSize, &zero) && deleted;
  }
  invalidateGameTable();
  if (!deleted) return writeFailed(uint32_t{old.sectors[0][0]} * kSectorSize);
  return true;
}

void showMigrationProgress(float fraction) {
  // Truncated toward zero; anything outside a percentage is held to its range.
  float percent = std::isfinite(fraction) ? std::clamp(fraction * 100.0f, -1e6f, 1e6f) : 0.0f;
  char text[65];
  std::snprintf(text, sizeof text, "Updating flash (%d%%)...", static_cast<int>(percent));
  if (state.sink) state.sink(text);
}

void setMigrationTextSink(MigrationTextSink sink) { state.sink = std::move(sink); }

bool migrationBlockKept() { return state.blockSaved; }

void resetMigration() { state = MigrationState{}; }
