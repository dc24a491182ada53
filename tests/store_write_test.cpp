// Games written to the flash and read back: headers byte for byte, names,
// refusals, verified writes, failures part-way and a gadget pulled out at
// every stage of a write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "device/connection.h"
#include "device/request_retry.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/game_io.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"
#include "store_fixture.h"

namespace {

using Sectors = std::vector<int>;
using Slots = std::vector<TrackSlot>;

bool sameSides(const Slots& a, const Slots& b, int sides) {
  if (static_cast<int>(a.size()) < sides || static_cast<int>(b.size()) < sides) return false;
  return std::memcmp(a.data(), b.data(), sides * sizeof(TrackSlot)) == 0;
}

Bytes flashAt(int sector, int count) {
  auto start = gadget::chip().memory.begin() + size_t(sector) * 4096;
  return Bytes(start, start + count);
}

// Every stored side of the game, all its sectors, as in the slots.
bool flashHolds(const GameEntry& game, const Slots& slots) {
  if (size_t{game.sides} != slots.size()) return false;
  for (int j = 0; j < game.sides; ++j) {
    const uint8_t* slot = reinterpret_cast<const uint8_t*>(&slots[j]);
    for (int k = 0; k < game.sideSectors[j]; ++k)
      if (flashAt(game.sectors[j][k], 4096) != Bytes(slot + k * 4096, slot + k * 4096 + 4096))
        return false;
  }
  return true;
}

// The read commands (opcode 0x03 through report 0x04) the gadget received.
int flashReads() {
  int n = 0;
  for (const gadget::Request& r : gadget::requests())
    if (r.data.size() > 4 && r.data[0] == 0x04 && r.data[4] == 0x03) ++n;
  return n;
}

std::vector<float> progress;
void keepProgress(float value) { progress.push_back(value); }

class WriteTest : public StoreTest {
 protected:
  // The erased map loaded from a key of the test's own: writes are verified.
  void loadMap() {
    settingsCloseKey(settingsCreateKey(kToolSettingsKey));
    loadErasedMap(*connection);
    ASSERT_TRUE(erasedMapLoaded());
  }
  // A pass of the eraser over the free flash.
  void erasePass() {
    ASSERT_TRUE(scanGames(*connection));
    startEraser(connection);
    ASSERT_TRUE(waitUntil([] { return !eraserRunning(); }));
    stopEraser();
  }
  bool write(Slots& slots, const std::string& path, int kind,
             WriteMode mode = WriteMode::Auto) {
    return writeGame(*connection, slots.data(), path, static_cast<int>(slots.size()), kind, nullptr, mode);
  }
};

TEST_F(WriteTest, HeadersChainTheSidesAndTheGameReadsBack) {
  struct Row {
    const char* name;
    int kind;
    int sides;
    std::vector<Sectors> placed;  // on an empty tiny flash
  } rows[] = {
      {"FDS, 2 sides", 0, 2, {run(32, 16), run(48, 16)}},
      {"Game Doctor with saver, 3 sides", 1, 3,
       {run(32, 16), run(48, 16) + Sectors{64}, run(80, 16) + Sectors{65}}},
      {"Game Doctor, 2 sides", 2, 2, {run(32, 16) + Sectors{48}, run(64, 16) + Sectors{49}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetStoreModules();
    useChip(tinyChip());
    ASSERT_TRUE(scanGames(*connection));
    Slots slots = patternSlots(row.sides, row.kind);
    ASSERT_TRUE(write(slots, "C:\\games\\Game.fds", row.kind));
    int total = 0;
    for (int j = 0; j < row.sides; ++j) {
      SCOPED_TRACE(j);
      const Sectors& s = row.placed[j];
      int next = j + 1 < row.sides ? row.placed[j + 1][0] : -1;
      int kind = row.kind == 1 && j > 0 ? 2 : row.kind;
      Bytes header = rawHeader(j == 0, row.sides, next, static_cast<int>(s.size()), kind, s, "Game.fds");
      EXPECT_EQ(hexBytes(flashAt(s[0], 256).data(), 256), hexBytes(header.data(), 256));
      for (size_t k = 1; k < s.size(); ++k)
        EXPECT_EQ(flashAt(s[k], 4096), Bytes(slots[j].track + k * 4096 - 256, slots[j].track + k * 4096 - 256 + 4096));
      total += static_cast<int>(s.size());
    }
    EXPECT_EQ(sectorMap().usedCount, total);
    ASSERT_TRUE(scanGames(*connection));
    ASSERT_EQ(listedNames(), std::vector<std::string>({"Game.fds"}));
    const GameEntry& game = gameTable().games[0];
    EXPECT_EQ(game.sides, row.sides);
    EXPECT_EQ(game.kind, row.kind);
    EXPECT_EQ(game.totalSectors, total);
    Slots back;
    int expectedSides = row.kind == 1 ? 1 : row.sides;  // the saver side alone
    EXPECT_EQ(readGame(*connection, game, back, nullptr), expectedSides);
    EXPECT_TRUE(sameSides(back, slots, expectedSides));
  }
}

TEST_F(WriteTest, NamesComeFromThePathsLastPart) {
  const std::string e = "\xC3\xA9";  // two bytes
  const struct {
    std::string path;
    std::string name;
  } rows[] = {
      {"C:\\games\\Zelda.fds", "Zelda.fds"},
#ifdef _WIN32
      // Both separate on Windows, whichever comes last.
      {"C:/games\\Zelda.fds", "Zelda.fds"},
      {"C:\\games/Zelda.fds", "Zelda.fds"},
#else
      {"/home/u/odd\\name.fds", "odd\\name.fds"},
#endif
      {"disk:game.fds", "game.fds"},
      {"plain.fds", "plain.fds"},
      {"/g/" + std::string(200, 'a'), std::string(193, 'a')},
      {std::string(192, 'a') + e, std::string(192, 'a')},
      {std::string(191, 'a') + e + "b", std::string(191, 'a') + e},
  };
  for (const auto& row : rows) EXPECT_EQ(gameNameOf(row.path), row.name) << row.path;
  ASSERT_TRUE(scanGames(*connection));
  Slots slots = patternSlots(1, 3);
  std::string name = std::string(191, 'a') + e;
  ASSERT_TRUE(write(slots, "/g/" + name, 0));
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_EQ(listedNames(), std::vector<std::string>({name}));
}

TEST_F(WriteTest, ASideWithoutAFreeBlockStartsWhereItsFirstSectorIs) {
  ASSERT_TRUE(scanGames(*connection));
  for (int s : run(32, 8) + run(56, 72)) ASSERT_TRUE(markSectorUsed(*connection, s));
  Slots slots = patternSlots(1, 4);
  ASSERT_TRUE(write(slots, "one.fds", 0));
  Bytes header = rawHeader(true, 1, -1, 16, 0, run(40, 16), "one.fds");
  EXPECT_EQ(flashAt(40, 256), header);  // flash address 0x28000
}

TEST_F(WriteTest, RefusesWhatCannotBeStoredBeforeTouchingTheFlash) {
  struct Row {
    const char* name;
    int sides;
    int kind;
    int longSide;     // index of a side whose track is longTrack bytes, -1 none
    int longTrack;
    int usedBefore;   // sectors taken before the write
    const char* message;
  } rows[] = {
      {"16 FDS sides take 256 sectors", 16, 0, -1, 0, 0, "at most 255"},
      {"16 Game Doctor sides take 272 sectors", 16, 2, -1, 0, 0, "at most 255"},
      {"an FDS side one byte too long for 16 sectors", 2, 0, 1, kShortSideTrack + 1, 0,
       "Side 2 of big.fds does not fit"},
      {"a saver side too long for 16 sectors", 2, 1, 0, kShortSideTrack + 1, 0,
       "Side 1 of big.fds does not fit"},
      {"no sides", 0, 0, -1, 0, 0, "cannot be stored"},
      {"17 sides", 17, 0, -1, 0, 0, "cannot be stored"},
      {"kind 3", 1, 3, -1, 0, 0, "cannot be stored"},
      {"not enough free sectors", 2, 2, -1, 0, 64, "are free"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetStoreModules();
    useChip(row.sides >= 16 ? gadget::Config{} : tinyChip());
    ASSERT_TRUE(scanGames(*connection));
    for (int s = 32; s < 32 + row.usedBefore; ++s) markSectorUsed(*connection, s);
    Slots slots = patternSlots(std::max(row.sides, 1), 5);
    if (row.longSide >= 0) {
      std::fill(slots[row.longSide].track, slots[row.longSide].track + row.longTrack, 0x00);
    }
    gadget::clearRequests();
    EXPECT_FALSE(writeGame(*connection, slots.data(), "/x/big.fds", row.sides, row.kind, nullptr));
    EXPECT_NE(std::string(storeError()).find(row.message), std::string::npos) << storeError();
    EXPECT_TRUE(gadget::requests().empty());
    EXPECT_EQ(sectorMap().usedCount, row.usedBefore);
  }
}

TEST_F(WriteTest, AFullSixteenSectorSideKeepsItsLastByte) {
  ASSERT_TRUE(scanGames(*connection));
  Slots slots = patternSlots(1, 6, kShortSideTrack);
  slots[0].track[kShortSideTrack - 1] = 0x00;
  ASSERT_TRUE(write(slots, "full.fds", 0));
  ASSERT_TRUE(scanGames(*connection));
  Slots back;
  ASSERT_EQ(readGame(*connection, gameTable().games[0], back, nullptr), 1);
  EXPECT_TRUE(sameSides(back, slots, 1));
}

TEST_F(WriteTest, NothingIsWrittenWithoutAScan) {
  Slots slots = patternSlots(1, 7);
  EXPECT_FALSE(write(slots, "a.fds", 0));
  EXPECT_TRUE(gadget::requests().empty());
}

TEST_F(WriteTest, PlainWritesEraseEverySectorAndReadNothingBack) {
  ASSERT_TRUE(scanGames(*connection));
  Slots slots = patternSlots(2, 8);
  gadget::clearRequests();
  ASSERT_TRUE(write(slots, "a.fds", 0));
  EXPECT_EQ(countRequests(gadget::RequestKind::SendFeature, 0x06), 2 + 32);  // two blocks, then each sector
  EXPECT_EQ(flashReads(), 0);
}

TEST_F(WriteTest, VerifiedWritesSkipKnownErasedSectorsAndReadTheGameBack) {
  loadMap();
  erasePass();
  ASSERT_TRUE(scanGames(*connection));
  Slots slots = patternSlots(2, 9);
  gadget::clearRequests();
  ASSERT_TRUE(write(slots, "a.fds", 0));
  EXPECT_EQ(countRequests(gadget::RequestKind::SendFeature, 0x06), 0);
  EXPECT_EQ(flashReads(), 32 + 1);  // every sector, then the magic
  ASSERT_TRUE(scanGames(*connection));
  Slots back;
  ASSERT_EQ(readGame(*connection, gameTable().games[0], back, nullptr), 2);
  EXPECT_TRUE(sameSides(back, slots, 2));
}

TEST_F(WriteTest, AStaleErasedBitIsCaughtByTheReadBack) {
  loadMap();
  erasePass();
  putSector(40, Bytes(4096, 0x00));  // the map still says erased
  ASSERT_TRUE(scanGames(*connection));
  Slots slots = patternSlots(1, 10);
  gadget::clearRequests();
  ASSERT_TRUE(write(slots, "a.fds", 0));
  EXPECT_EQ(countRequests(gadget::RequestKind::SendFeature, 0x06), 1);  // sector 40 alone
  ASSERT_TRUE(scanGames(*connection));
  Slots back;
  ASSERT_EQ(readGame(*connection, gameTable().games[0], back, nullptr), 1);
  EXPECT_TRUE(sameSides(back, slots, 1));
}

TEST_F(WriteTest, ASectorThatDoesNotKeepItsDataFailsAndDeletesTheGame) {
  loadMap();
  erasePass();
  ASSERT_TRUE(scanGames(*connection));
  // Sector 35 loses a byte after every program: a worn sector.
  gadget::setRequestHook([](const gadget::Request& r) {
    if (r.data.size() < 5 || r.data[0] != 0x05 || r.data[1] != 0x02) return;
    uint32_t address = (r.data[2] << 16) | (r.data[3] << 8) | r.data[4];
    if (address / 4096 == 35) gadget::chip().memory[35 * 4096 + 100] = 0x00;
  });
  Slots slots = patternSlots(2, 11);
  slots[0].track[3 * 4096 + 100 - 256] = 0x5A;  // sector 35 is the side's fourth
  EXPECT_FALSE(write(slots, "a.fds", 0));
  gadget::setRequestHook(nullptr);
  EXPECT_NE(std::string(storeError()).find("Sector 35"), std::string::npos) << storeError();
  EXPECT_EQ(sectorMap().usedCount, 0);
  EXPECT_EQ(gadget::chip().memory[32 * 4096], 0x00);
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_TRUE(listedNames().empty());
}

TEST_F(WriteTest, AWriteThatFailsPartWayDeletesTheGameAtOnce) {
  struct Row {
    const char* name;
    bool verified;
    gadget::RequestKind kind;
    int reportId;
    int nth;
    bool firstHeaderWritten;
  } rows[] = {
      {"the second sector's erase refused", false, gadget::RequestKind::SendFeature, 0x06, 4, true},
      {"a page of the second side refused", false, gadget::RequestKind::SendFeature, 0x05, 300, true},
      {"a read of the read-back refused", true, gadget::RequestKind::GetFeature, 0x02, 20, true},
      {"a page of the second side refused, verified", true, gadget::RequestKind::SendFeature, 0x05, 400, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetStoreModules();
    useChip(tinyChip());
    if (row.verified) {
      loadMap();
      erasePass();
    }
    putRawGame("Old.fds", 0, {run(112, 16)});
    ASSERT_TRUE(scanGames(*connection));
    Slots slots = patternSlots(2, 12, 60000);
    // A read is tried again: only a read refused at every try fails the write.
    gadget::failNth(row.kind, row.reportId, row.nth, row.kind == gadget::RequestKind::GetFeature ? kRequestTries : 1);
    EXPECT_FALSE(write(slots, "New.fds", 0));
    EXPECT_EQ(sectorMap().usedCount, 16);
    EXPECT_EQ(gadget::chip().memory[32 * 4096], row.firstHeaderWritten ? 0x00 : 0xFF);
    ASSERT_TRUE(scanGames(*connection));
    EXPECT_EQ(listedNames(), std::vector<std::string>({"Old.fds"}));
    EXPECT_EQ(sectorMap().usedCount, 16);
  }
}

TEST_F(WriteTest, ProgressRisesPageByPageWithinTheSpan) {
  for (bool verified : {false, true}) {
    SCOPED_TRACE(verified ? "verified" : "plain");
    resetStoreModules();
    useChip(tinyChip());
    if (verified) loadMap();
    ASSERT_TRUE(scanGames(*connection));
    progress.clear();
    Slots slots = patternSlots(2, 13);
    ProgressSpan span{keepProgress, 0.25f, 0.5f};
    ASSERT_TRUE(writeGame(*connection, slots.data(), "a.fds", 2, 0, &span));
    // A report per page written, and one per sector read back when verified.
    EXPECT_EQ(progress.size(), size_t(32 * 16 + (verified ? 32 : 0)));
    EXPECT_FLOAT_EQ(progress.front(), 0.25f);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 0.75f);
    EXPECT_GE(progress.back(), verified ? 0.75f : 0.74f);
  }
}

TEST_F(WriteTest, ALibraryScansBackIntoExactlyTheGamesWritten) {
  struct Row {
    const char* name;
    gadget::Config chip;
    int takeFirst;  // sectors taken before writing, so that games land high
  } rows[] = {
      {"512 KB", tinyChip(), 0},
      {"512 KB page-erasable", tinyPageErasableChip(), 0},
      {"2 MB page-erasable", [] {
         gadget::Config c;
         c.chip = gadget::chipPageErasable();
         return c;
       }(), 300},
      {"16 MB", gadget::Config{}, 3900},
      {"32 MB, 4-byte addresses", largeChip(), 8000},
  };
  for (const Row& row : rows) {
    for (bool verified : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (verified ? ", verified" : ", plain"));
      resetStoreModules();
      useChip(row.chip);
      ASSERT_TRUE(scanGames(*connection));
      int first = sectorMap().firstUsable;
      if (verified) {
        loadMap();
        for (int s = first; s < sectorCount(*connection); ++s) setSectorErased(s, true);  // a fresh chip
      }
      for (int s = first; s < first + row.takeFirst; ++s) markSectorUsed(*connection, s);
      Slots a = patternSlots(2, 20), b = patternSlots(2, 21), c = patternSlots(1, 22);
      ASSERT_TRUE(write(a, "/a/Alpha.fds", 0));
      ASSERT_TRUE(write(b, "/b/Beta.A", 1));
      ASSERT_TRUE(write(c, "/c/Gamma.A", 2));
      ASSERT_TRUE(scanGames(*connection));
      EXPECT_EQ(listedNames(), std::vector<std::string>({"Gamma.A", "Beta.A", "Alpha.fds"}));
      EXPECT_EQ(sectorMap().usedCount, 32 + 33 + 17);
      const struct {
        const char* name;
        const Slots* slots;
        int sidesRead;
      } games[] = {{"Alpha.fds", &a, 2}, {"Beta.A", &b, 1}, {"Gamma.A", &c, 1}};
      for (const auto& g : games) {
        const GameEntry* game = findGame(g.name);
        ASSERT_TRUE(game) << g.name;
        Slots back;
        EXPECT_EQ(readGame(*connection, *game, back, nullptr), g.sidesRead);
        EXPECT_TRUE(sameSides(back, *g.slots, g.sidesRead)) << g.name;
        if (row.takeFirst) {
          EXPECT_GE(game->sectors[0][0], first + row.takeFirst);
        }
      }
    }
  }
}

// Writes a game with the gadget pulled out after k requests, for k over every
// stage of the write (densely at both ends, where the allocation and the
// completion are), and scans what the gadget holds when it is plugged in again.
class PullTest : public WriteTest {
 protected:
  void pullAtEveryStage(bool verified) {
    if (verified) loadMap();
    ASSERT_TRUE(scanGames(*connection));
    Slots a = patternSlots(1, 30), b = patternSlots(2, 31);
    ASSERT_TRUE(write(a, "A.fds", 0));
    ASSERT_TRUE(write(b, "B.A", 2));
    if (verified) erasePass();
    ASSERT_TRUE(scanGames(*connection));
    std::vector<int> kept;  // the sectors of A and B
    for (const char* name : {"A.fds", "B.A"}) {
      const GameEntry* game = findGame(name);
      ASSERT_TRUE(game);
      for (int j = 0; j < game->sides; ++j)
        kept.insert(kept.end(), game->sectors[j], game->sectors[j] + game->sideSectors[j]);
    }
    const std::vector<uint8_t> flash = gadget::chip().memory;
    const SectorMap map = sectorMap();
    // The gadget plugged in again and opened, the library scanned; the
    // store keeps what it knew of erased sectors.
    auto restart = [&] {
      gadget::unplugAfter(-1);
      gadget::plug();
      ASSERT_TRUE(open());
      initSectorMap(*connection);
      ASSERT_TRUE(scanGames(*connection));
    };
    gadget::clearRequests();
    Slots c = patternSlots(2, 32);
    ASSERT_TRUE(write(c, "C.A", 1));
    const int requests = static_cast<int>(gadget::requests().size());
    gadget::setRecordRequests(false);
    for (int k = 0; k < requests + 2; k += (k < 24 || k > requests - 24) ? 1 : 23) {
      SCOPED_TRACE(k);
      gadget::chip().memory = flash;
      ASSERT_NO_FATAL_FAILURE(restart());
      std::memcpy(sectorMap().erased, map.erased, sizeof map.erased);
      c = patternSlots(2, 32);
      gadget::unplugAfter(k);
      bool ok = write(c, "C.A", 1);
      ASSERT_NO_FATAL_FAILURE(restart());
      std::vector<std::string> names = listedNames();
      std::sort(names.begin(), names.end());
      if (ok || names.size() == 3) {
        // Listed means complete, even when the write could not say so.
        ASSERT_EQ(names, std::vector<std::string>({"A.fds", "B.A", "C.A"}));
        ASSERT_TRUE(flashHolds(*findGame("C.A"), c));
      } else {
        ASSERT_EQ(names, std::vector<std::string>({"A.fds", "B.A"}));
      }
      for (int sector : kept) {
        auto at = size_t(sector) * 4096;
        ASSERT_TRUE(std::equal(flash.begin() + at, flash.begin() + at + 4096,
                               gadget::chip().memory.begin() + at)) << sector;
      }
    }
  }
};

TEST_F(PullTest, PlainWriteLeavesNoHalfGameAndLosesNone) { pullAtEveryStage(false); }
TEST_F(PullTest, VerifiedWriteLeavesNoHalfGameAndLosesNone) { pullAtEveryStage(true); }

}  // namespace
