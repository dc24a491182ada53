#pragma once
// How the library lies in the gadget's flash: sectors, the header in front of
// every stored side, and the in-memory record of one game.

#include <bit>
#include <cstddef>
#include <cstdint>

constexpr int kSectorSize = 4096;
constexpr int kBlockSectors = 16;  // a 64 KB erase block
constexpr int kPageSize = 256;
constexpr int kMaxSectors = 8192;  // 32 MB, the most the store tracks
// The menu side's sectors on gadgets with a reserved area.
constexpr int kMenuFirstSector = 16;
constexpr int kMenuSectors = 16;
constexpr int kMaxSides = 16;
constexpr int kMaxSideSectors = 17;
constexpr int kMaxGames = 512;
constexpr int kNameSize = 194;  // at most 193 name bytes and the NUL
// The stored 8-bit total holds at most this many sectors.
constexpr int kMaxGameSectors = 255;

constexpr uint32_t kFirstSideMagic = 0xCC7155FD;
constexpr uint32_t kLaterSideMagic = 0xCC715542;
constexpr uint8_t kHeaderVersion = 3;
constexpr uint16_t kNoSector = 0xFFFF;

// The 256 bytes at the start of a side's first sector. Stored 16-bit fields
// are big-endian, the magic least significant byte first; the accessors below
// read and write them in host order.
struct SideHeader {
  uint8_t magic[4];
  uint8_t version;
  uint8_t sideCount;  // first side only; 0xFF in later sides
  uint8_t next[2];    // the next side's first sector, 0xFFFF in the last
  uint8_t sectorCount;
  uint8_t kind;
  uint8_t sectors[2 * kMaxSideSectors];  // in stream order, 0xFFFF past the count
  uint8_t reserved[18];
  uint8_t name[kNameSize];  // first side only: UTF-8, NUL-terminated
};
static_assert(sizeof(SideHeader) == 256);
static_assert(offsetof(SideHeader, next) == 6 && offsetof(SideHeader, sectors) == 10);
static_assert(offsetof(SideHeader, reserved) == 44 && offsetof(SideHeader, name) == 62);

// The bytes a later side's check needs: everything before the name.
constexpr int kHeaderFieldsSize = offsetof(SideHeader, name);

uint32_t headerMagic(const SideHeader& h);
void setHeaderMagic(SideHeader& h, uint32_t magic);
uint16_t headerNext(const SideHeader& h);
void setHeaderNext(SideHeader& h, uint16_t sector);
uint16_t headerSector(const SideHeader& h, int index);
void setHeaderSector(SideHeader& h, int index, uint16_t sector);

// One game of the library. Also the record of the flash dump file, written
// unchanged: 758 bytes, 16-bit values least significant byte first.
struct GameEntry {
  uint8_t sides;         // for a game from flash: the sides validated
  uint8_t kind;          // of the first side: 0, 1 or 2
  uint8_t totalSectors;  // sum of sideSectors, kept in 8 bits
  uint8_t sideSectors[kMaxSides];
  char name[kNameSize];
  uint8_t reserved;
  uint16_t sectors[kMaxSides][kMaxSideSectors];  // row j: side j's sectors in stream order
};
static_assert(sizeof(GameEntry) == 758);
static_assert(offsetof(GameEntry, sideSectors) == 3 && offsetof(GameEntry, name) == 19);
static_assert(offsetof(GameEntry, reserved) == 213 && offsetof(GameEntry, sectors) == 214);
static_assert(std::endian::native == std::endian::little,
              "the flash dump file keeps the records' 16-bit values little-endian");

// The sectors of a game in full width (the stored total keeps only 8 bits).
int gameSectorCount(const GameEntry& game);
