// The directory scan and its repairs on a tiny flash (512 KB, library sectors
// 32 to 127): rows of flash contents made by hand, the scan, and what the
// table, the sector map and the flash hold afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "device/connection.h"
#include "device/request_retry.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store_fixture.h"

namespace {

using Sectors = std::vector<int>;

// One flash content and the outcome of scanning it. A game that is neither listed nor in deleted
// must have been skipped with the flash unchanged.
struct Row {
  const char* name;
  std::function<void()> before;  // puts games into the flash
  std::vector<std::string> listed;
  Sectors deleted;  // first sectors whose byte 0 the scan sets to 0x00
  int usedCount;
};

// Two sides of 16 sectors: 32 to 47 and 64 to 79.
void gameA() { putRawGame("A.fds", 0, {run(32, 16), run(64, 16)}); }
// One side of 17 sectors: 48 to 63 and 80.
void gameB() {
  Sectors b = run(48, 16);
  b.push_back(80);
  putRawGame("B.A", 2, {b});
}

// Breaks one field of a header already in the flash: offset 0 is the magic, 4 the version, 5 the
// side count and 8 the sector count.
void setByte(int sector, int offset, uint8_t value) {
  gadget::chip().memory[size_t(sector) * 4096 + offset] = value;
}

class ScanTest : public StoreTest {};

// The rows separate two outcomes. A first header that does not qualify as the start of a library
// game is passed over without a write, while a game that starts properly but proves broken later
// gets its first byte set to 0x00.
TEST_F(ScanTest, ListsVerifiedGamesAndDeletesBrokenOnes) {
  const Row rows[] = {
      {"empty flash", [] {}, {}, {}, 0},
      {"two good games, last in the flash first", [] { gameA(); gameB(); }, {"B.A", "A.fds"}, {}, 49},
      {"deleted game listed by the directory is skipped without a write",
       [] {
         // The gadget's own directory would leave out a header whose first byte is 0x00, so the
         // test's list names sector 32 to make the scan look at it.
         gameA();
         setByte(32, 0, 0x00);
         gadget::setHeaderDirectory({32});
       },
       {}, {}, 0},
      {"header whose first sector is another is skipped",
       [] {
         putRawGame("C.fds", 0, {run(96, 16)});
         // The header lies in sector 96 but its list starts with 97, so it is not taken for the
         // start of a game here.
         putHeader(96, rawHeader(true, 1, -1, 16, 0, run(97, 16), "C.fds"));
       },
       {}, {}, 0},
      {"wrong version is skipped", [] { gameA(); setByte(32, 4, 2); }, {}, {}, 0},
      {"a game starting in the menu area is skipped without a write",
       [] { putRawGame("M.fds", 0, {run(16, 16)}); }, {}, {}, 0},
      {"entry past the end of the flash is skipped",
       [] {
         gameA();
         gadget::setHeaderDirectory({32 + 128});  // wraps onto A's header in the chip
       },
       {}, {}, 0},
      {"missing second header deletes the game",
       [] {
         gameA();
         // The erased sector holds no later-side magic, so the chain from the first side breaks.
         putSector(64, {});
       },
       {}, {32}, 0},
      {"second header with a wrong version deletes the game",
       [] { gameA(); setByte(64, 4, 4); }, {}, {32}, 0},
      {"next pointer outside the flash deletes the game",
       [] {
         gameA();
         // The chip has sectors 0 to 127, so 128 is the first one outside.
         putHeader(32, rawHeader(true, 2, 128, 16, 0, run(32, 16), "A.fds"));
       },
       {}, {32}, 0},
      {"later side that does not start at its header deletes the game",
       [] {
         gameA();
         // In contrast to a first header of this kind, which is skipped, a later one condemns the
         // game that points to it.
         putHeader(64, rawHeader(false, 2, -1, 16, 0, run(96, 16), ""));
       },
       {}, {32}, 0},
      // The directory lists the highest sector first.
      {"the later of two games sharing a sector is deleted",
       [] {
         // K.fds starts higher and is scanned first, so it keeps sector 100. G.fds fails on it and
         // must give back what it had claimed, leaving the 16 sectors of K.fds.
         putRawGame("K.fds", 0, {run(96, 16)});
         putRawGame("G.fds", 0, {run(32, 15) + Sectors{100}});
       },
       {"K.fds"}, {32}, 16},
      {"a clash in the second side frees the first side and the claimed part of the second",
       [] {
         putRawGame("K.fds", 0, {run(112, 16)});
         // The second side claims 64 to 71 before it meets sector 113 of K.fds. Those 8 and the 16
         // of the first side must be freed again, or usedCount would stay above 16.
         putRawGame("G.fds", 0, {run(32, 16), run(64, 8) + Sectors{113} + run(73, 7)});
       },
       {"K.fds"}, {32}, 16},
      // Left by an older layout: the move out of the menu's area takes it.
      {"a game reaching into the menu's area is held: not listed, kept whole",
       [] {
         // Of its 16 sectors only the 15 in the library count as used; sector 20 lies below it.
         Sectors s = run(96, 15);
         s.push_back(20);
         putRawGame("R.fds", 0, {s});
       },
       {}, {}, 15},
      {"a game reaching below the menu's area is deleted",
       [] {
         Sectors s = run(96, 15);
         s.push_back(5);
         putRawGame("R.fds", 0, {s});
       },
       {}, {96}, 0},
      {"a game listing a sector past the flash is deleted",
       [] {
         // Made with good sectors first, as putRawGame would write sector 200 beyond the end of
         // the 128-sector chip; only the header is then replaced.
         putRawGame("R.fds", 0, {run(96, 16)});
         Sectors s = run(96, 15);
         s.push_back(200);
         putHeader(96, rawHeader(true, 1, -1, 16, 0, s, "R.fds"));
       },
       {}, {96}, 0},
      {"a game listing one sector twice is deleted",
       [] {
         // The list has the right length of 16 but names 97 twice, so the game clashes with its
         // own claim.
         Sectors s = run(96, 15);
         s.push_back(97);
         putRawGame("R.fds", 0, {s});
       },
       {}, {96}, 0},
      {"a first header of no sides is deleted",
       [] { gameB(); setByte(48, 5, 0); }, {}, {48}, 0},
      {"a side of 18 sectors is deleted without reading past its list",
       [] { gameA(); setByte(64, 8, 18); }, {}, {32}, 0},
      {"a side of 15 sectors is deleted",
       [] { gameB(); setByte(48, 8, 15); }, {}, {48}, 0},
      {"a directory that names each game twice lists each once",
       [] {
         // Were a repeated entry checked again, the game would clash with its own sectors and be
         // deleted. The count stays at 32 + 17 = 49.
         gameA();
         gameB();
         gadget::setHeaderDirectory({32, 48, 32, 48});
       },
       {"B.A", "A.fds"}, {}, 49},
      {"a directory padded with entries outside the library",
       [] {
         gameA();
         gadget::setHeaderDirectory({0xFFFF, 32, 0, 0xFFFF});
       },
       {"A.fds"}, {}, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetStoreModules();
    useChip(tinyChip());
    row.before();
    // Taken once the row's games are in the flash, so that the deletion marks are the only
    // difference allowed.
    std::vector<uint8_t> expected = gadget::chip().memory;
    for (int s : row.deleted) expected[size_t(s) * 4096] = 0x00;
    gadget::clearRequests();
    ASSERT_TRUE(scanGames(*connection));
    EXPECT_TRUE(gameTable().valid);
    EXPECT_EQ(listedNames(), row.listed);
    EXPECT_EQ(sectorMap().usedCount, row.usedCount);
    // The flags are counted over the whole array, so neither a wrong counter nor a flag beyond
    // this chip's sectors goes unnoticed.
    int flagged = static_cast<int>(std::count(sectorMap().used, sectorMap().used + kMaxSectors, 1));
    EXPECT_EQ(flagged, row.usedCount);
    // The flash changes only by the deletion marks.
    EXPECT_TRUE(gadget::chip().memory == expected);
    // Writing a sector back with the same bytes would not show in the memory, so the requests are
    // checked as well.
    if (row.deleted.empty()) {
      EXPECT_EQ(countRequests(gadget::RequestKind::SendFeature, 0x03), 0);
    }
  }
}

// A game record has room for 16 sides, so one more must not be stored. The 17 sides need 272
// sectors, from 32 to 303, which is why the larger default chip is used.
TEST_F(ScanTest, AGameOfSeventeenSidesIsDeleted) {
  const gadget::Config medium;
  useChip(medium);
  std::vector<Sectors> sides;
  for (int j = 0; j < 17; ++j) sides.push_back(run(32 + 16 * j, 16));
  putRawGame("Long.fds", 0, sides);
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_TRUE(listedNames().empty());
  EXPECT_EQ(sectorMap().usedCount, 0);
  EXPECT_EQ(gadget::chip().memory[32 * 4096], 0x00);
}

TEST_F(ScanTest, RecordsTheValidatedSidesOfAGame) {
  gameA();
  gameB();
  ASSERT_TRUE(scanGames(*connection));
  ASSERT_EQ(gameTable().count, 2);
  // B.A starts at 48 and A.fds at 32, so the order of highest first sector first puts A.fds at
  // index 1.
  const GameEntry& a = gameTable().games[1];
  EXPECT_EQ(a.sides, 2);
  EXPECT_EQ(a.kind, 0);
  EXPECT_EQ(a.totalSectors, 32);
  EXPECT_EQ(a.sideSectors[1], 16);
  EXPECT_EQ(a.sectors[1][0], 64);
  EXPECT_EQ(a.sectors[1][15], 79);
  // A side of 16 sectors leaves the last of its 17 entries unused, and that reads as 0xFFFF.
  EXPECT_EQ(a.sectors[1][16], 0xFFFF);
  const GameEntry& b = gameTable().games[0];
  EXPECT_EQ(b.kind, 2);
  EXPECT_EQ(b.sideSectors[0], 17);
  EXPECT_EQ(b.sectors[0][16], 80);
}

// The name field of the header ends at byte 255. A name of 194 bytes fills it completely, so the
// scan has to end the text itself, which costs the last character.
TEST_F(ScanTest, NameOf193BytesSurvivesAndByte255ReadsAsZero) {
  std::string long193(193, 'n');
  putRawGame(long193, 0, {run(32, 16)});
  std::string long194(194, 'x');  // no terminator in the flash
  putRawGame(long194, 0, {run(48, 16)});
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_EQ(listedNames(), std::vector<std::string>({std::string(193, 'x'), long193}));
}

TEST_F(ScanTest, ClearsTheErasedBitsOfListedGamesOnly) {
  gameA();
  // Such a map would make the eraser pass over sectors that hold data, so the scan has to correct
  // it for the games it finds.
  for (int s = 0; s < 128; ++s) setSectorErased(s, true);  // a stale map
  ASSERT_TRUE(scanGames(*connection));
  for (int s = 32; s < 48; ++s) EXPECT_FALSE(sectorErased(s)) << s;
  for (int s = 64; s < 80; ++s) EXPECT_FALSE(sectorErased(s)) << s;
  EXPECT_TRUE(sectorErased(48));
  EXPECT_TRUE(sectorErased(127));
}

TEST_F(ScanTest, DeletedGamesSectorsBecomeFreeButNotErased) {
  putRawGame("B.fds", 0, {run(96, 16), run(112, 16)});
  // Wipes the second side's header, so the scan deletes the game.
  putSector(112, {});
  for (int s = 96; s < 128; ++s) setSectorErased(s, true);
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_EQ(gadget::chip().memory[96 * 4096], 0x00);
  for (int s = 96; s < 128; ++s) {
    // Free and erased are separate states: the sectors can be used again, but the eraser has to
    // treat them first, and it skips those marked as erased.
    EXPECT_EQ(sectorMap().used[s], 0) << s;
    if (s < 112) {
      EXPECT_FALSE(sectorErased(s)) << s;  // they still hold the game's data
    }
  }
}

// Each row refuses a different request of the scan. Report 0x04 starts a header read, so its
// second one is for the second side of A.fds.
TEST_F(ScanTest, ARequestRefusedAtEveryTryFailsTheScanAndNothingCanBeAllocated) {
  struct Failure {
    const char* name;
    gadget::RequestKind kind;
    int reportId;
    int nth;
  } failures[] = {
      {"directory request", gadget::RequestKind::GetFeature, 0x08, 1},
      {"first header read", gadget::RequestKind::SendFeature, 0x04, 1},
      {"second side's header read", gadget::RequestKind::SendFeature, 0x04, 2},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    resetStoreModules();
    useChip(tinyChip());
    gameA();
    // A successful scan comes first, so the table is valid beforehand and the failing scan has to
    // withdraw that.
    ASSERT_TRUE(scanGames(*connection));
    // Refused once, the request is made again and the scan goes on.
    gadget::failNth(f.kind, f.reportId, f.nth);
    EXPECT_TRUE(scanGames(*connection));
    EXPECT_EQ(listedNames(), std::vector<std::string>({"A.fds"}));
    // Refuses as many requests in a row as the scan makes tries, so no try is left to succeed.
    gadget::failNth(f.kind, f.reportId, f.nth, kRequestTries);
    EXPECT_FALSE(scanGames(*connection));
    EXPECT_FALSE(gameTable().valid);
    // A failed scan never reads as an empty library whose sectors are free.
    uint16_t out[16];
    EXPECT_FALSE(allocSectors(*connection, 16, out));
    // A header that could not be read is no proof of a broken game, so the failed scan must not
    // have marked it as deleted.
    EXPECT_EQ(gadget::chip().memory[32 * 4096], 0xFD);
  }
}

TEST_F(ScanTest, DeleteGameFreesItsSectorsAndMarksTheHeader) {
  gameA();
  gameB();
  ASSERT_TRUE(scanGames(*connection));
  // A copy, so the argument does not depend on what the deletion does to the table.
  GameEntry a = gameTable().games[1];
  ASSERT_EQ(std::string(a.name), "A.fds");
  ASSERT_TRUE(deleteGame(*connection, a));
  // 49 sectors were in use, and the 32 of A.fds are gone without a new scan.
  EXPECT_EQ(sectorMap().usedCount, 17);
  EXPECT_EQ(gadget::chip().memory[32 * 4096], 0x00);
  EXPECT_EQ(gadget::chip().memory[32 * 4096 + 1], 0x55);  // nothing else touched
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_EQ(listedNames(), std::vector<std::string>({"B.A"}));
}

}  // namespace
