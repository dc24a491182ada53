// Converting libraries of the older flash layouts, built by hand in the
// virtual gadget's flash, and moving the game out of the menu area.

#include <bit>
#include <cstring>
#include <memory>
#include <set>

#include "core/port.h"
#include "device/connection.h"
#include "device/request_retry.h"
#include "disk/track_encode.h"
#include "gadget/drive_disk.h"
#include "old_layout.h"
#include "store/game_io.h"
#include "store/menu_builder.h"
#include "store/migration.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"
#include "store_fixture.h"

namespace {

constexpr uint32_t kBlock = 65536;
constexpr uint32_t kSector = 4096;

gadget::Config chipOfBlocks(int blocks) {
  uint8_t capacity = static_cast<uint8_t>(std::countr_zero(unsigned(blocks)) + 16);
  return configWithChip(0xEF, 0x40, capacity);
}

std::vector<std::string> texts;
// The port the firmware update lends the conversion: its status lines kept.
Port textPort() {
  Port port;
  port.tell = [](const PortEvent& event) {
    if (const auto* status = std::get_if<StatusText>(&event)) texts.push_back(status->text);
  };
  return port;
}

// Sectors that begin with the magic of a game's first side.
std::set<int> firstHeaders() {
  std::set<int> out;
  const auto& memory = gadget::chip().memory;
  for (size_t s = 0; s < memory.size() / kSector; ++s) {
    const uint8_t* at = memory.data() + s * kSector;
    if (at[0] == 0xFD && at[1] == 0x55 && at[2] == 0x71 && at[3] == 0xCC) out.insert(int(s));
  }
  return out;
}

uint16_t headerWord(int sector, int offset) {
  Bytes b = flashBytes(uint32_t(sector) * kSector + offset, 2);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

// Once the nth flash read at address has been asked for, the next request
// of this kind and report fails.
void failAfterRead(uint32_t address, int nth, gadget::RequestKind kind, int reportId) {
  auto seen = std::make_shared<int>(0);
  gadget::setRequestHook([=](const gadget::Request& r) {
    if (r.kind != gadget::RequestKind::SendFeature || r.data.size() < 8 || r.data[0] != 0x04 ||
        r.data[4] != 0x03)
      return;
    uint32_t at = (uint32_t{r.data[5]} << 16) | (r.data[6] << 8) | r.data[7];
    // A read is tried again: it fails only when refused at every try.
    if (at == address && ++*seen == nth)
      gadget::failNth(kind, reportId, 1, kind == gadget::RequestKind::GetFeature ? kRequestTries : 1);
  });
}

class MigrationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    resetMigration();
    texts.clear();
  }
  void TearDown() override {
    gadget::setRequestHook(nullptr);
    resetMigration();
    StoreTest::TearDown();
  }
  // Both steps of the layout-1 conversion, as the firmware update runs them.
  bool convertBlocks() {
    EXPECT_TRUE(migrateBlockLayout(*connection, Port{}, true));
    return migrateBlockLayout(*connection, textPort(), false);
  }
  // others: listed games besides these.
  void expectLibrary(const std::vector<OldGame>& games, int others = 0) {
    ASSERT_TRUE(scanGames(*connection));
    EXPECT_EQ(gameTable().count, int(games.size()) + others);
    for (const OldGame& game : games) EXPECT_EQ(readBackFault(*connection, game), "");
  }
  // The menu written over sectors 16 to 31 leaves every game whole.
  void expectMenuOver(const std::vector<OldGame>& games, int others = 0) {
    ASSERT_TRUE(rebuildMenu(*connection, Port{}));
    EXPECT_EQ(gadget::bootChoice().kind, gadget::BootKind::FlashMenu);
    expectLibrary(games, others);
  }
};

TEST_F(MigrationTest, TheGadgetsStreamIsTheToolsTrackForm) {
  for (const Bytes& side : {fdsSide(sideWithFiles({})), sampleSide(3), sampleSide(40)}) {
    Bytes stream = gadget::streamOfSide(side.data());
    Bytes track(kTrackAreaSize);
    int length = fdsSideToTrack(track.data(), side.data(), kTrackAreaSize);
    ASSERT_EQ(int(stream.size()), length);
    EXPECT_TRUE(std::equal(stream.begin(), stream.end(), track.begin()));
  }
}

TEST_F(MigrationTest, ProgressTextTruncatesThePercentage) {
  struct Row {
    float fraction;
    const char* text;
  } rows[] = {{0.0f, "Updating flash (0%)..."},
              {0.5f, "Updating flash (50%)..."},
              {0.999f, "Updating flash (99%)..."},
              {1.0f, "Updating flash (100%)..."}};
  for (const Row& row : rows) showMigrationProgress(textPort(), row.fraction);
  ASSERT_EQ(texts.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(texts[i], rows[i].text);
}

// Block 0's game goes to the last block, a game with a side in the menu area
// moves above it, an empty name and a converted block stay as they were.
TEST_F(MigrationTest, BlockLayoutBecomesTheCurrentOneAndSurvivesTheMenu) {
  useChip(chipOfBlocks(16));
  OldGame alpha = sampleGame("Alpha.fds", 2, 1);
  OldGame beta = sampleGame("B\xC3\xA9ta \xE2\x98\x85 \xF0\x9F\x8E\xAE.fds", 2, 2);  // two- to four-byte characters
  OldGame gamma = sampleGame("Gamma.fds", 1, 3);
  putBlockGame(alpha, {0, 3});
  putBlockGame(beta, {2, 1});
  putRawGame("Done.fds", 0, {run(64, 16)});
  putBlockGame(gamma, {5});
  putBlockGame(sampleGame("", 1, 4), {14});  // a name whose first character is 0
  Bytes empty = flashBytes(14 * kBlock, kBlock);
  Bytes done = flashBytes(4 * kBlock, kBlock);

  ASSERT_TRUE(convertBlocks());
  EXPECT_FALSE(migrationBlockKept());

  EXPECT_EQ(flashBytes(16, 2), Bytes({0x00, 0x00}));
  EXPECT_EQ(headerWord(240, 10), 240);
  EXPECT_EQ(headerWord(240, 10 + 2 * 15), 255);
  EXPECT_EQ(headerWord(240, 6), 48);
  EXPECT_EQ(flashBytes(14 * kBlock, kBlock), empty);
  EXPECT_EQ(flashBytes(4 * kBlock, kBlock), done);
  ASSERT_TRUE(scanGames(*connection));
  const GameEntry* moved = findGame(beta.name);
  ASSERT_NE(moved, nullptr);
  for (int j = 0; j < moved->sides; ++j) EXPECT_GE(moved->sectors[j][0], 32);
  EXPECT_EQ(flashBytes(32 * kSector, 1), Bytes{0x00});  // the old copy deleted
  ASSERT_NO_FATAL_FAILURE(expectMenuOver({alpha, beta, gamma}, 1));
  EXPECT_NE(findGame("Done.fds"), nullptr);
}

TEST_F(MigrationTest, BlockConversionShowsItsProgressPerBlock) {
  putBlockGame(sampleGame("One.fds", 1, 1), {2});
  ASSERT_TRUE(convertBlocks());
  std::vector<std::string> expected;
  for (int p : {0, 0, 12, 25, 37, 50, 62, 75, 87})
    expected.push_back("Updating flash (" + std::to_string(p) + "%)...");
  EXPECT_EQ(texts, expected);
}

// The old block 0 goes to the last block unless a game keeps a side there:
// then to a free block, and the games that named block 0 name that one.
TEST_F(MigrationTest, AGameInTheLastBlockSendsBlockZeroToAFreeBlock) {
  struct Row {
    const char* name;
    std::vector<int> blocks;  // of a game besides the one in block 0
    int target;               // where block 0's game lives afterwards
  } rows[] = {{"a later side in the last block", {2, 7}, 3},
              {"a game starting in the last block", {7, 2}, 3},
              {"the last block free", {2, 3}, 7}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(tinyChip());
    OldGame zero = sampleGame("Zero.fds", 1, 1), late = sampleGame("Late.fds", 2, 2);
    putBlockGame(zero, {0});
    putBlockGame(late, row.blocks);
    ASSERT_TRUE(convertBlocks());
    EXPECT_EQ(flashBytes(16, 2), Bytes({0x00, 0x00}));
    ASSERT_NO_FATAL_FAILURE(expectLibrary({zero, late}));
    EXPECT_EQ(findGame("Zero.fds")->sectors[0][0], row.target * 16);
  }
}

TEST_F(MigrationTest, NoFreeBlockForBlockZeroRefusesBeforeAnyWrite) {
  putBlockGame(sampleGame("Zero.fds", 1, 1), {0});
  putBlockGame(sampleGame("Late.fds", 2, 2), {2, 7});
  for (int b : {3, 4, 5, 6}) putBlockGame(sampleGame("Fill" + std::to_string(b) + ".fds", 1, b), {b});
  ASSERT_TRUE(migrateBlockLayout(*connection, Port{}, true));
  Bytes before = gadget::chip().memory;
  EXPECT_FALSE(migrateBlockLayout(*connection, textPort(), false));
  EXPECT_TRUE(gadget::chip().memory == before);
  EXPECT_NE(std::string(storeError()).find("Late.fds"), std::string::npos) << storeError();
  EXPECT_FALSE(migrationBlockKept());
}

TEST_F(MigrationTest, ConversionWithoutAKeptBlockWritesNothing) {
  putBlockGame(sampleGame("Zero.fds", 1, 1), {0});
  Bytes before = gadget::chip().memory;
  EXPECT_FALSE(migrateBlockLayout(*connection, textPort(), false));
  EXPECT_TRUE(gadget::chip().memory == before);
}

TEST_F(MigrationTest, AFailedSaveKeepsNoBlock) {
  putBlockGame(sampleGame("Zero.fds", 1, 1), {0});
  gadget::failNth(gadget::RequestKind::GetFeature, -1, 3);
  EXPECT_FALSE(migrateBlockLayout(*connection, Port{}, true));
  EXPECT_FALSE(migrationBlockKept());
}

// A failed access stops the conversion where it happens: the games converted
// before stay converted, nothing is moved out of the menu area.
TEST_F(MigrationTest, BlockConversionStopsAtAFailedAccess) {
  using gadget::RequestKind;
  struct Row {
    const char* name;
    uint32_t address;  // of the read after which the fault comes
    int nth;           // reads at that address: the header, the side
    RequestKind kind;
    int reportId;
    std::set<int> converted;  // blocks with a current header
  } rows[] = {
      {"the old block 0 into the last block", 0, 0, RequestKind::SendFeature, 0x06, {}},
      {"a header read", 4 * kBlock, 1, RequestKind::GetFeature, -1, {2, 3, 1}},
      {"a side read", 4 * kBlock, 2, RequestKind::GetFeature, -1, {2, 3, 1}},
      {"a side write", 4 * kBlock, 2, RequestKind::SendFeature, 0x06, {2, 3, 1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(tinyChip());
    putBlockGame(sampleGame("A.fds", 1, 1), {2});
    putBlockGame(sampleGame("B.fds", 2, 2), {3, 1});  // its second side in the menu area
    putBlockGame(sampleGame("C.fds", 1, 3), {4});
    ASSERT_TRUE(migrateBlockLayout(*connection, Port{}, true));
    Bytes menuArea = flashBytes(16 * kSector + kSector, 15 * kSector);
    if (row.nth == 0)
      gadget::failNth(row.kind, row.reportId, 1);
    else
      failAfterRead(row.address, row.nth, row.kind, row.reportId);
    EXPECT_FALSE(migrateBlockLayout(*connection, textPort(), false));
    gadget::setRequestHook(nullptr);
    EXPECT_FALSE(migrationBlockKept());
    std::set<int> converted;
    for (int b = 1; b < 7; ++b)
      if (flashBytes(b * kBlock + 1, 3) == Bytes({0x55, 0x71, 0xCC})) converted.insert(b);
    EXPECT_EQ(converted, row.converted);
    // Nothing moved: B's first header where it was, its side still in the menu area.
    std::set<int> expectedFirst;
    for (int b : row.converted)
      if (b != 1) expectedFirst.insert(b * 16);
    EXPECT_EQ(firstHeaders(), expectedFirst);
    EXPECT_EQ(flashBytes(16 * kSector + kSector, 15 * kSector), menuArea);
  }
}

// Every game of the page layout converted; a second side in the menu area moved.
TEST_F(MigrationTest, PageLayoutBecomesTheCurrentOneAndSurvivesTheMenu) {
  useChip(chipOfBlocks(32));
  OldGame two = sampleGame("Two.fds", 2, 1);
  OldGame twenty = sampleGame("Twenty.fds", 1, 2);
  OldGame menu = sampleGame("Menu.fds", 2, 3);
  OldGame gd = sampleGame("Doctor.fds", 2, 4);
  putPageGame(two, 0, {run(32, 16), run(100, 8) + run(60, 8)});
  putPageGame(twenty, 0, {run(128, 17)});
  putBytes(128 * kSector + 8, {20});  // more data locations than a header holds
  putPageGame(menu, 0, {run(160, 16), run(16, 16)});
  putPageGame(gd, 2, {run(192, 17), run(224, 17)});
  putRawGame("Done.fds", 0, {run(256, 16)});
  Bytes done = flashBytes(256 * kSector, 16 * kSector);

  ASSERT_TRUE(migratePageLayout(*connection, textPort()));
  EXPECT_EQ(texts.front(), "Updating flash (0%)...");
  EXPECT_EQ(flashBytes(128 * kSector + 8, 1), Bytes{17});
  EXPECT_EQ(flashBytes(256 * kSector, 16 * kSector), done);
  ASSERT_TRUE(scanGames(*connection));
  const GameEntry* moved = findGame("Menu.fds");
  ASSERT_NE(moved, nullptr);
  EXPECT_GE(moved->sectors[1][0], 32);
  EXPECT_EQ(flashBytes(160 * kSector, 1), Bytes{0x00});
  EXPECT_NE(findGame("Done.fds"), nullptr);
  ASSERT_NO_FATAL_FAILURE(expectMenuOver({two, twenty, menu, gd}, 1));
}

// A run cut off after some of a game's later sides: the next run converts
// the rest, leaves the converted side as it is, and the game is whole.
TEST_F(MigrationTest, PageLayoutFinishesAGameAnEarlierRunLeftPartConverted) {
  useChip(chipOfBlocks(32));
  OldGame half = sampleGame("Half.fds", 3, 1);
  putPageGame(half, 0, {run(32, 16), run(48, 16), run(64, 16)});
  ASSERT_TRUE(migratePageLayout(*connection, textPort()));
  Bytes converted = flashBytes(32 * kSector, 48 * kSector);
  useChip(chipOfBlocks(32));
  putPageGame(half, 0, {run(32, 16), run(48, 16), run(64, 16)});
  putBytes(64 * kSector, Bytes(converted.begin() + 32 * kSector, converted.begin() + 33 * kSector));
  ASSERT_TRUE(migratePageLayout(*connection, textPort()));
  EXPECT_EQ(flashBytes(32 * kSector, 48 * kSector), converted);
  expectLibrary({half});
}

// Only nine side headers are named in a first header: the sides up to the
// ninth are converted, the chain ends there and the scan deletes the game.
TEST_F(MigrationTest, APageLayoutGameOfMoreThanNineSidesIsDeleted) {
  useChip(chipOfBlocks(32));
  OldGame ten = sampleGame("Ten.fds", 10, 1);
  std::vector<std::vector<int>> sides;
  for (int s = 0; s < 10; ++s) sides.push_back(run(32 + 16 * s, 16));
  putPageGame(ten, 0, sides);
  OldGame other = sampleGame("Other.fds", 1, 2);
  putPageGame(other, 0, {run(400, 16)});
  Bytes tenth = flashBytes(176 * kSector, 16 * kSector);
  ASSERT_TRUE(migratePageLayout(*connection, textPort()));
  for (int s = 0; s < 9; ++s) EXPECT_EQ(flashBytes((32 + 16 * s) * kSector + 4, 1), Bytes{3}) << s;
  EXPECT_EQ(headerWord(32 + 16 * 8, 6), 0xFFFF);
  EXPECT_EQ(flashBytes(176 * kSector, 16 * kSector), tenth);
  expectLibrary({other});
  EXPECT_EQ(flashBytes(32 * kSector, 1), Bytes{0x00});
}

TEST_F(MigrationTest, PageConversionStopsAtAFailedAccess) {
  using gadget::RequestKind;
  struct Row {
    const char* name;
    int nth;
    RequestKind kind;
    int reportId;
  } rows[] = {{"a header read", 1, RequestKind::GetFeature, -1},
              {"a header write", 1, RequestKind::SendFeature, 0x06}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(tinyChip());
    putPageGame(sampleGame("A.fds", 2, 1), 0, {run(32, 16), run(16, 16)});
    putPageGame(sampleGame("B.fds", 2, 2), 0, {run(64, 16), run(80, 16)});
    Bytes menuArea = flashBytes(16 * kSector, 16 * kSector);
    // The directory lists B first; A's second side lies in the menu area.
    failAfterRead(16 * kSector, row.nth, row.kind, row.reportId);
    EXPECT_FALSE(migratePageLayout(*connection, textPort()));
    gadget::setRequestHook(nullptr);
    EXPECT_EQ(flashBytes(64 * kSector + 4, 1), Bytes{3});
    EXPECT_EQ(flashBytes(80 * kSector + 4, 1), Bytes{3});
    // A's later side comes first: its first header is left for the next run.
    EXPECT_EQ(flashBytes(32 * kSector + 4, 1), Bytes{0xFF});
    if (row.kind == RequestKind::GetFeature) {
      EXPECT_EQ(flashBytes(16 * kSector, 16 * kSector), menuArea);  // nothing moved
    }
    EXPECT_EQ(firstHeaders(), std::set<int>({32, 64}));
  }
}

TEST_F(MigrationTest, AGameStartingInTheMenuAreaIsMovedWhenTheGadgetListsIt) {
  OldGame first = sampleGame("First.fds", 2, 1);
  putPageGame(first, 0, {run(16, 16), run(48, 16)});
  putPageGame(sampleGame("Other.fds", 1, 2), 0, {run(32, 16)});
  // This gadget lists the menu area's game until the relocation has seen it.
  gadget::setHeaderDirectory({16, 32});
  auto lists = std::make_shared<int>(0);
  gadget::setRequestHook([lists](const gadget::Request& r) {
    if (r.kind == gadget::RequestKind::GetFeature && !r.data.empty() && r.data[0] == 0x08 && ++*lists == 2)
      gadget::clearHeaderDirectory();
  });
  ASSERT_TRUE(migratePageLayout(*connection, textPort()));
  gadget::setRequestHook(nullptr);
  EXPECT_EQ(flashBytes(16 * kSector, 1), Bytes{0x00});
  ASSERT_NO_FATAL_FAILURE(expectMenuOver({first, sampleGame("Other.fds", 1, 2)}));
}

// The menu would overwrite a saver-disk game left in its area: it moves with
// every side, not only the saver side it is loaded through.
TEST_F(MigrationTest, ASaverDiskGameMovesWholeOutOfTheMenuArea) {
  useChip(gadget::Config{});
  putRawGame("Saver.fds", 1, {run(48, 16), run(16, 17), run(64, 17)});
  // Read it as the relocation finds it: with the menu area usable.
  sectorMap().firstUsable = 16;
  ASSERT_TRUE(scanGames(*connection));
  sectorMap().firstUsable = 32;
  ASSERT_EQ(listedNames(), std::vector<std::string>{"Saver.fds"});
  std::vector<TrackSlot> original;
  ASSERT_EQ(readGame(*connection, *findGame("Saver.fds"), original, nullptr, true), 3);

  EXPECT_TRUE(relocateMenuAreaGame(*connection)) << storeError();
  EXPECT_EQ(flashBytes(48 * kSector, 1), Bytes{0x00});  // the old copy is gone
  ASSERT_TRUE(rebuildMenu(*connection, Port{}));
  ASSERT_TRUE(scanGames(*connection));
  const GameEntry* moved = findGame("Saver.fds");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->kind, 1);
  for (int j = 0; j < moved->sides; ++j)
    for (int k = 0; k < moved->sideSectors[j]; ++k) EXPECT_GE(moved->sectors[j][k], 32);
  std::vector<TrackSlot> after;
  ASSERT_EQ(readGame(*connection, *moved, after, nullptr, true), 3);
  for (int j = 0; j < 3; ++j)
    EXPECT_EQ(std::memcmp(after[j].track, original[j].track, kTrackAreaSize), 0) << "side " << j;
}

// The old copy goes only after the new one is written and reads back whole.
TEST_F(MigrationTest, AFailedMoveKeepsTheGameWhereItWas) {
  struct Row {
    const char* name;
    bool damageCopy;  // else its write fails
  } rows[] = {{"the copy's write fails", false}, {"the copy reads back otherwise", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(tinyChip());
    putRawGame("Moving.fds", 0, {run(32, 16), run(16, 16)});
    Bytes before = gadget::chip().memory;
    if (row.damageCopy) {
      // Just before the scan that checks the copy, a byte of it changes.
      auto lists = std::make_shared<int>(0);
      gadget::setRequestHook([lists](const gadget::Request& r) {
        if (r.kind != gadget::RequestKind::GetFeature || r.data.empty() || r.data[0] != 0x08) return;
        if (++*lists != 2) return;
        for (int s : firstHeaders())
          if (s != 32) gadget::chip().memory[size_t(s) * kSector + 5000] ^= 0x01;
      });
    } else {
      gadget::failNth(gadget::RequestKind::SendFeature, 0x05, 20);
    }
    EXPECT_FALSE(relocateMenuAreaGame(*connection));
    gadget::setRequestHook(nullptr);
    EXPECT_EQ(firstHeaders(), std::set<int>{32});
    Bytes after = gadget::chip().memory;
    EXPECT_TRUE(std::equal(before.begin() + 16 * kSector, before.begin() + 48 * kSector,
                           after.begin() + 16 * kSector));
    EXPECT_FALSE(gameTable().valid);
    // The game is still whole: a second attempt moves it.
    EXPECT_TRUE(relocateMenuAreaGame(*connection));
    EXPECT_EQ(firstHeaders().count(32), 0u);
  }
}

TEST_F(MigrationTest, AFailedScanMovesNothing) {
  putRawGame("Moving.fds", 0, {run(32, 16), run(16, 16)});
  Bytes before = gadget::chip().memory;
  gadget::failNth(gadget::RequestKind::GetFeature, 0x08, 1, kRequestTries);
  EXPECT_FALSE(relocateMenuAreaGame(*connection));
  EXPECT_TRUE(gadget::chip().memory == before);
}

TEST_F(MigrationTest, PageErasableFlashHasNoMenuAreaToClear) {
  useChip(tinyPageErasableChip());
  putRawGame("Low.fds", 0, {run(32, 16), run(16, 16)});
  Bytes before = gadget::chip().memory;
  EXPECT_TRUE(relocateMenuAreaGame(*connection));
  EXPECT_TRUE(gadget::chip().memory == before);
}

TEST_F(MigrationTest, ALibraryOfSixtyGamesOn16MBSurvives) {
  useChip(gadget::Config{});
  std::vector<OldGame> library = putBlockLibrary(60);
  ASSERT_TRUE(convertBlocks());
  ASSERT_NO_FATAL_FAILURE(expectMenuOver(library));
}

}  // namespace
