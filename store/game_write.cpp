// writeGame: sectors for every side, the header chain, the sectors written
// (erased ones only programmed), read back, and the game made visible last.

#include <algorithm>
#include <cstring>

#include "core/paths.h"
#include "device/connection.h"
#include "device/flash.h"
#include "hid/hid.h"
#include "store/erased_map.h"
#include "store/game_io.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"

namespace {

// Where a game's sides went.
struct Placement {
  int sides = 0;  // sides whose sectors are taken
  int counts[kMaxSides] = {};
  uint16_t sectors[kMaxSides][kMaxSideSectors] = {};
  bool erased[kMaxSides][kMaxSideSectors] = {};  // known erased when taken
  bool firstWritten = false;  // the first header's sector was (or was being) written
};

// Sector units of a write: one per sector written, one more per sector read back.
struct Progress {
  const ProgressSpan* span;
  int units;
  ProgressSpan sector(int done) const {
    return {span->callback, span->base + span->scale * done / units, span->scale / units};
  }
  void reached(int done) const { reportProgress(span, static_cast<float>(done) / units); }
};

uint8_t* bytesOf(TrackSlot& slot) { return reinterpret_cast<uint8_t*>(&slot); }
const char* deviceError(Connection& connection) { return hidError(connection.info.hidDevice); }
uint32_t addressOf(uint16_t sector) { return uint32_t{sector} * kSectorSize; }

void fillHeader(TrackSlot& slot, const Placement& p, int side, int kind, const std::string& name) {
  SideHeader h;
  std::memset(&h, 0xFF, sizeof h);
  setHeaderMagic(h, side == 0 ? kFirstSideMagic : kLaterSideMagic);
  h.version = kHeaderVersion;
  if (side == 0) h.sideCount = static_cast<uint8_t>(p.sides);
  setHeaderNext(h, side + 1 < p.sides ? p.sectors[side + 1][0] : kNoSector);
  h.sectorCount = static_cast<uint8_t>(p.counts[side]);
  h.kind = static_cast<uint8_t>(kind == kKindGameDoctorWithSaver && side > 0 ? kKindGameDoctor : kind);
  for (int k = 0; k < p.counts[side]; ++k) setHeaderSector(h, k, p.sectors[side][k]);
  if (side == 0) {
    std::memcpy(h.name, name.data(), name.size());
    h.name[name.size()] = 0;
  }
  std::memcpy(slot.header, &h, sizeof h);
}

// A failed write gives its sectors back; a first header already in the flash
// gets the deleted mark as well, so the game can never be listed.
void abandon(Connection& connection, const Placement& p) {
  GameEntry entry{};
  entry.sides = static_cast<uint8_t>(p.sides);
  for (int j = 0; j < p.sides; ++j) {
    entry.sideSectors[j] = static_cast<uint8_t>(p.counts[j]);
    std::copy_n(p.sectors[j], kMaxSideSectors, entry.sectors[j]);
  }
  if (p.firstWritten) {
    // A busy chip ignores the write enable in front of the deletion mark.
    waitReady(connection, kPageLimitMs);
    deleteGame(connection, entry);
    return;
  }
  for (int j = 0; j < p.sides; ++j)
    for (int k = 0; k < p.counts[j]; ++k) releaseSector(p.sectors[j][k]);
}

// An erased sector needs only its pages programmed (pages of 0xFF are skipped).
bool programSector(Connection& connection, uint32_t address, const uint8_t* data, const ProgressSpan* span) {
  int offset = 0;
  for (; offset < kSectorSize; offset += kPageSize) {
    if (!pageProgram(connection, address + offset, data + offset)) break;
    reportProgress(span, static_cast<float>(offset) / kSectorSize);
  }
  // Also after a failed page: the chip finishes the one before.
  return waitReady(connection, kPageLimitMs) && offset == kSectorSize;
}

const uint8_t* sectorData(TrackSlot* slots, const uint8_t* firstSector, int side, int k) {
  return side == 0 && k == 0 ? firstSector : bytesOf(slots[side]) + k * kSectorSize;
}

bool writeSides(Connection& connection, TrackSlot* slots, const uint8_t* firstSector, Placement& p, bool skipErased,
                const Progress& progress) {
  int done = 0;
  for (int side = 0; side < p.sides; ++side) {
    for (int k = 0; k < p.counts[side]; ++k, ++done) {
      if (side == 0 && k == 0) p.firstWritten = true;
      const uint8_t* data = sectorData(slots, firstSector, side, k);
      uint32_t address = addressOf(p.sectors[side][k]);
      ProgressSpan inner;
      const ProgressSpan* span = nullptr;
      if (progress.span) {
        inner = progress.sector(done);
        span = &inner;
      }
      bool ok = skipErased && p.erased[side][k] ? programSector(connection, address, data, span)
                                                 : flashWrite(connection, address, data, kSectorSize, span);
      if (!ok) {
        setStoreError("Writing sector %d failed: %s", p.sectors[side][k], deviceError(connection));
        return false;
      }
    }
  }
  return true;
}

bool sectorHolds(Connection& connection, uint16_t sector, const uint8_t* data, uint8_t* buffer, bool& same) {
  if (!flashRead(connection, buffer, addressOf(sector), kSectorSize)) {
    setStoreError("Reading back sector %d failed: %s", sector, deviceError(connection));
    return false;
  }
  same = std::memcmp(buffer, data, kSectorSize) == 0;
  return true;
}

// A sector the erased map wrongly took for erased, or that did not take its
// data, is erased and written once more; if it still differs the game fails.
bool verifySides(Connection& connection, TrackSlot* slots, const uint8_t* firstSector, const Placement& p, int total,
                 const Progress& progress) {
  std::vector<uint8_t> buffer(kSectorSize);
  int done = 0;
  for (int side = 0; side < p.sides; ++side) {
    for (int k = 0; k < p.counts[side]; ++k) {
      uint16_t sector = p.sectors[side][k];
      const uint8_t* data = sectorData(slots, firstSector, side, k);
      bool same = false;
      if (!sectorHolds(connection, sector, data, buffer.data(), same)) return false;
      if (!same) {
        if (!flashWrite(connection, addressOf(sector), data, kSectorSize, nullptr)) {
          setStoreError("Writing sector %d failed: %s", sector, deviceError(connection));
          return false;
        }
        if (!sectorHolds(connection, sector, data, buffer.data(), same)) return false;
        if (!same) {
          setStoreError("Sector %d does not keep what is written to it.", sector);
          return false;
        }
      }
      progress.reached(total + ++done);
    }
  }
  return true;
}

// Until its first header has the magic, the gadget does not list the game:
// a write cut off anywhere before leaves no half game behind.
bool makeVisible(Connection& connection, uint16_t first, bool verify) {
  uint8_t page[kPageSize];
  std::memset(page, 0xFF, sizeof page);
  SideHeader magic;
  setHeaderMagic(magic, kFirstSideMagic);
  std::memcpy(page, magic.magic, 4);
  if (!pageProgram(connection, addressOf(first), page) || !waitReady(connection, kPageLimitMs)) {
    setStoreError("Completing the game at sector %d failed: %s", first, deviceError(connection));
    return false;
  }
  if (!verify) return true;
  uint8_t stored[4];
  if (!flashRead(connection, stored, addressOf(first), 4)) {
    setStoreError("Reading back sector %d failed: %s", first, deviceError(connection));
    return false;
  }
  if (std::memcmp(stored, page, 4) != 0) {
    setStoreError("Sector %d does not keep what is written to it.", first);
    return false;
  }
  return true;
}

bool checkGame(Connection& connection, TrackSlot* slots, const std::string& name, int sides, int kind) {
  if (sides < 1 || sides > kMaxSides || kind < kKindFds || kind > kKindGameDoctor) {
    setStoreError("writeGame(): %d sides of kind %d cannot be stored.", sides, kind);
    return false;
  }
  int total = 0;
  for (int i = 0; i < sides; ++i) total += sideSectorsFor(kind, i);
  if (total > kMaxGameSectors) {
    setStoreError("%s needs %d sectors of flash; a game may take at most %d.", name.c_str(), total,
                  kMaxGameSectors);
    return false;
  }
  for (int i = 0; i < sides; ++i) {
    int used = usedTrackLength(slots[i]);
    if (sideSectorsFor(kind, i) * kSectorSize - kSlotHeaderSize < used) {
      setStoreError("Side %d of %s does not fit in the flash: its track takes %d bytes, "
                    "its 16 sectors hold %d.",
                    i + 1, name.c_str(), used, kShortSideTrack);
      return false;
    }
  }
  if (!sectorMap().usedKnown) {
    setStoreError("The library has not been read from the flash; %s is not written.", name.c_str());
    return false;
  }
  if (freeSectors(connection) < total) {
    setStoreError("%s needs %d sectors of flash; %d are free.", name.c_str(), total, freeSectors(connection));
    return false;
  }
  return true;
}

}  // namespace

int sideSectorsFor(int kind, int side) {
  return kind == kKindFds || (kind == kKindGameDoctorWithSaver && side == 0) ? 16 : 17;
}

int usedTrackLength(const TrackSlot& slot) {
  int length = kTrackAreaSize;
  while (length > 0 && slot.track[length - 1] == 0xFF) --length;
  return length;
}

std::string gameNameOf(const std::string& path) {
  // The system's own separators ('/', and on Windows '\\' and a drive's ':').
  std::string name = utf8Of(pathOf(path).filename());
  // A path of the other kind of system, without a '/', still gives its last part.
  if (path.find('/') == std::string::npos) {
    size_t cut = name.find_last_of("\\:");
    if (cut != std::string::npos) name.erase(0, cut + 1);
  }
  size_t length = std::min(name.size(), size_t{kNameSize - 1});
  while (length > 0 && length < name.size() && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80)
    --length;
  name.resize(length);
  return name;
}

bool writeGame(Connection& connection, TrackSlot* slots, const std::string& path, int sides, int kind,
               const ProgressSpan* span, WriteMode mode) {
  std::string name = gameNameOf(path);
  if (!checkGame(connection, slots, name, sides, kind)) return false;
  if (mode == WriteMode::Auto) mode = erasedMapLoaded() ? WriteMode::Verified : WriteMode::Plain;
  Placement p;
  for (int i = 0; i < sides; ++i) {
    p.counts[i] = sideSectorsFor(kind, i);
    if (!allocSectors(connection, p.counts[i], p.sectors[i], p.erased[i])) {
      setStoreError("No free sectors for side %d of %s.", i + 1, name.c_str());
      abandon(connection, p);
      return false;
    }
    ++p.sides;
  }
  for (int i = 0; i < sides; ++i) fillHeader(slots[i], p, i, kind, name);
  uint8_t firstSector[kSectorSize];
  std::memcpy(firstSector, bytesOf(slots[0]), kSectorSize);
  std::memset(firstSector, 0xFF, 4);  // no magic yet
  int total = 0;
  for (int i = 0; i < sides; ++i) total += p.counts[i];
  bool verify = mode == WriteMode::Verified;
  Progress progress{span, verify ? 2 * total : total};
  if (!writeSides(connection, slots, firstSector, p, mode != WriteMode::Plain, progress) ||
      (verify && !verifySides(connection, slots, firstSector, p, total, progress)) ||
      !makeVisible(connection, p.sectors[0][0], verify)) {
    abandon(connection, p);
    return false;
  }
  return true;
}
