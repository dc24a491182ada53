// The stored structures byte for byte: the side header in the flash and the
// game record, which is also the record of the flash dump file.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gadget_fixture.h"
#include "store/layout.h"

namespace {

// Pins the offsets: four single-byte fields, of which the side sizes run from 3 to 18, the name at
// 19 and the sector lists at 214.
TEST(StoreLayout, GameRecordIsTheDumpFilesRecord) {
  GameEntry game;
  std::memset(&game, 0, sizeof game);
  game.sides = 2;
  game.kind = 1;
  game.totalSectors = 33;
  game.sideSectors[0] = 16;
  game.sideSectors[15] = 17;
  std::strcpy(game.name, "Zelda.fds");
  game.sectors[0][0] = 0x1234;
  game.sectors[1][2] = 0xABCD;
  game.sectors[15][16] = 0x0102;
  uint8_t bytes[758];
  // Stops the build if padding or a changed field alters the size: 214 + 16 sides x 17 entries x 2
  // bytes = 758.
  static_assert(sizeof game == sizeof bytes);
  std::memcpy(bytes, &game, sizeof bytes);
  EXPECT_EQ(hexBytes(bytes, 4), "02 01 21 10");
  EXPECT_EQ(bytes[18], 17);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes + 19)), "Zelda.fds");
  EXPECT_EQ(hexBytes(bytes + 214, 2), "34 12");  // least significant byte first
  // Each side has 17 entries, so side 1, entry 2 is entry 19 overall, at byte 252.
  EXPECT_EQ(hexBytes(bytes + 214 + 2 * (17 + 2), 2), "CD AB");
  EXPECT_EQ(hexBytes(bytes + 756, 2), "02 01");
}

// The header stores its numbers high byte first, the reverse of the game record.
TEST(StoreLayout, SideHeaderFieldsKeepTheirByteOrders) {
  SideHeader h;
  // The 0xFF fill shows that the setters leave neighbouring bytes alone, such as 4 and 5, and 44
  // and 45 behind the last entry.
  std::memset(&h, 0xFF, sizeof h);
  setHeaderMagic(h, kFirstSideMagic);
  setHeaderNext(h, 0x0130);
  setHeaderSector(h, 0, 0x0028);
  setHeaderSector(h, 16, 0x1FFF);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&h);
  EXPECT_EQ(hexBytes(bytes, 8), "FD 55 71 CC FF FF 01 30");
  EXPECT_EQ(hexBytes(bytes + 10, 2), "00 28");
  EXPECT_EQ(hexBytes(bytes + 42, 4), "1F FF FF FF");
  EXPECT_EQ(headerMagic(h), kFirstSideMagic);
  EXPECT_EQ(headerNext(h), 0x0130);
  EXPECT_EQ(headerSector(h, 16), 0x1FFF);
  setHeaderMagic(h, kLaterSideMagic);
  EXPECT_EQ(hexBytes(bytes, 4), "42 55 71 CC");
}

}  // namespace
