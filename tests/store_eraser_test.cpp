// The background eraser and the erased map kept in the settings, on a tiny
// flash. Every wait for the eraser has a wall-clock limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "device/connection.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store_fixture.h"

namespace {

using Sectors = std::vector<int>;

// The erases the gadget received: "D8 80" for the block at sector 80, "20 49"
// for sector 49.
std::vector<std::string> erases() {
  // The result keeps the order in which the gadget received the erases, so comparing it with a
  // list checks order as well as content.
  std::vector<std::string> out;
  for (const gadget::Request& r : gadget::requests()) {
    // A refused request has a negative result and changed nothing, so it is left out, as are
    // reports too short to hold an opcode.
    if (r.data.size() < 4 || r.data[0] != 0x06 || r.result < 0) continue;
    // Bytes 1 and 2 are the sector, low byte first, and byte 3 the opcode: 06 50 00 D8 gives "D8
    // 80". Every other opcode is shown as "20".
    out.push_back((r.data[3] == 0xD8 ? "D8 " : "20 ") + std::to_string(r.data[1] | (r.data[2] << 8)));
  }
  return out;
}

// Loading the erased map does not create the settings key, so each test gets an existing, empty
// one here. A test of the missing key has to remove it again.
class EraserTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    int key = settingsCreateKey(kToolSettingsKey);
    ASSERT_NE(key, 0);
    settingsCloseKey(key);
  }
  // Loads the map, scans, runs one whole pass and waits for its end.
  void runPass() {
    // The eraser starts only with a valid game table, which this scan gives, and a loaded map,
    // which the tests load before calling this.
    ASSERT_TRUE(scanGames(*connection));
    // Cleared after the scan so that the log holds the eraser's requests alone.
    gadget::clearRequests();
    startEraser(connection);
    ASSERT_TRUE(eraserRunning());
    ASSERT_TRUE(waitUntil([] { return !eraserRunning(); }));
    stopEraser();
  }
};

// A.fds fills block 32, and B.A fills block 64 and takes sector 50. Block 48 is therefore only
// partly free and has to be erased sector by sector, while blocks 80, 96 and 112 are free as a
// whole.
TEST_F(EraserTest, ErasesFreeBlocksWholeThenTheFreeSectorsOutsideThem) {
  putRawGame("A.fds", 0, {run(32, 16)});
  putRawGame("B.A", 2, {run(64, 16) + Sectors{50}});
  // Leftover data in a partly free block, in a free block and in the reserved area below sector
  // 32: the first two must go, the last must stay.
  putSector(49, Bytes(100, 0x12));
  putSector(81, Bytes(100, 0x34));
  putSector(20, Bytes(100, 0x56));
  std::vector<uint8_t> before = gadget::chip().memory;
  loadErasedMap(*connection);
  ASSERT_TRUE(erasedMapLoaded());
  // Block 96 and sector 55 are marked as erased, so the pass must send no erase for them. They
  // still have to read 0xFF in the check at the end.
  for (int s : run(96, 16) + Sectors{55}) setSectorErased(s, true);
  runPass();
  std::vector<std::string> expected = {"D8 80", "D8 112"};
  for (int s : run(48, 16))
    if (s != 50 && s != 55) expected.push_back("20 " + std::to_string(s));
  EXPECT_EQ(erases(), expected);
  const auto& memory = gadget::chip().memory;
  for (int s = 0; s < 128; ++s) {
    // The game sectors are 32 to 47, 50 and 64 to 79, and those below 32 are reserved; what
    // remains is free and must end up flagged as erased.
    bool free = s >= 48 && s != 50 && (s < 64 || s >= 80);
    EXPECT_EQ(sectorErased(s), free) << s;
    // Free sectors hold only 0xFF; the games' and the reserved ones are untouched.
    auto start = memory.begin() + s * 4096;
    if (free) {
      EXPECT_TRUE(std::all_of(start, start + 4096, [](uint8_t b) { return b == 0xFF; })) << s;
    } else {
      EXPECT_TRUE(std::equal(start, start + 4096, before.begin() + s * 4096)) << s;
    }
  }
}

// The hook holds the first block erase open until the stop request is seen, so the stop falls in
// the middle of the erase on every run and does not depend on thread timing.
TEST_F(EraserTest, StopDuringABlockEraseReturnsOnlyAfterTheEraseAndItsWait) {
  loadErasedMap(*connection);
  ASSERT_TRUE(scanGames(*connection));
  std::atomic<bool> eraseStarted{false};
  uint64_t eraseSent = 0;
  gadget::setRequestHook([&](const gadget::Request& r) {
    // The flag lets only the first block erase through. Later requests, such as the status polls,
    // pass without waiting.
    if (r.data.size() < 4 || r.data[0] != 0x06 || r.data[3] != 0xD8 || eraseStarted) return;
    // The time is stored before the atomic flag is set, so the test's thread can read it without a
    // race once it has seen the flag.
    eraseSent = gadget::nowMicros();
    eraseStarted = true;
    // The stop request arrives while the chip is erasing the block.
    EXPECT_TRUE(waitUntil([] { return eraserStopRequested(); }));
  });
  gadget::clearRequests();
  startEraser(connection);
  // Stopped from the thread that started it, as the Flash page does.
  ASSERT_TRUE(waitUntil([&] { return eraseStarted.load(); })) << "no block erase began";
  stopEraser();
  uint64_t stopReturned = gadget::nowMicros();
  // The hook refers to locals of this test and must be gone before they are.
  gadget::setRequestHook(nullptr);
  EXPECT_EQ(erases(), std::vector<std::string>({"D8 32"}));
  // Measured on the gadget's clock: had the stop returned early, less than one block erase time
  // would have passed and the chip could still be busy.
  EXPECT_GE(stopReturned - eraseSent, uint64_t{gadget::config().times.blockEraseUs});
  EXPECT_FALSE(gadget::chipBusy(gadget::chip(), gadget::nowMicros()));
  EXPECT_EQ(requestLog().back(), "S 04 00 00 00");  // the status wait closed its transfer
  // The interrupted pass still records the block it finished, and leaves the next one, at 48,
  // unmarked.
  for (int s = 32; s < 48; ++s) EXPECT_TRUE(sectorErased(s)) << s;
  EXPECT_FALSE(sectorErased(48));
}

TEST_F(EraserTest, AFailedEraseEndsThePassQuietly) {
  loadErasedMap(*connection);
  // On the empty flash the first erase is block 32 and the second block 48, so the refusal hits
  // block 48.
  gadget::failNth(gadget::RequestKind::SendFeature, 0x06, 2);
  runPass();
  EXPECT_EQ(erases(), std::vector<std::string>({"D8 32"}));  // the refused one is not recorded as sent
  EXPECT_TRUE(eraserStopRequested());
  EXPECT_TRUE(sectorErased(32));
  // A sector may be marked only after its erase succeeded; otherwise later passes would skip it
  // with old data still in it.
  EXPECT_FALSE(sectorErased(48));
}

// Each condition is tested with the other one met: first a loaded map without a scan, then a scan
// without a loaded map.
TEST_F(EraserTest, RunsOnlyWithAValidTableAndAnOpenKey) {
  loadErasedMap(*connection);
  startEraser(connection);  // no scan yet
  EXPECT_FALSE(eraserRunning());
  resetErasedMap();
  ASSERT_TRUE(scanGames(*connection));
  gadget::clearRequests();
  startEraser(connection);  // no key
  EXPECT_FALSE(eraserRunning());
  EXPECT_TRUE(gadget::requests().empty());
}

// The expected length is in bytes, sectors divided by 8: 128 sectors give 16, 4096 give 512 and
// 8192 give 1024.
struct MapRow {
  const char* name;
  gadget::Config chip;
  int valueLength;
};

TEST_F(EraserTest, StoredValueHoldsOneBitPerSectorOfTheFlash) {
  gadget::Config large = largeChip();
  gadget::Config medium;
  const MapRow rows[] = {
      {"512 KB", tinyChip(), 16},
      {"16 MB", medium, 512},
      {"32 MB", large, 1024},
  };
  for (const MapRow& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(row.chip);
    loadErasedMap(*connection);
    ASSERT_TRUE(erasedMapLoaded());
    // The last sector is the highest bit of the last byte: sector 127 is bit 7 of byte 15, so that
    // byte must read 0x80.
    setSectorErased(sectorCount(*connection) - 1, true);
    storeErasedMap(*connection);
    // Storing also ends the loaded state, so the map has to be loaded again before the eraser can
    // run.
    EXPECT_FALSE(erasedMapLoaded());
    int key = settingsOpenKey(kToolSettingsKey);
    // Larger than the longest value, so the length read back is that of the stored value and not a
    // limit set by the buffer.
    uint8_t value[2048];
    EXPECT_EQ(settingsReadBinary(key, connection->info.serialNumber, value, sizeof value), row.valueLength);
    EXPECT_EQ(value[row.valueLength - 1], 0x80);
    settingsCloseKey(key);
  }
}

// A gadget that already has a value is loaded however many others the key holds. Without one, 8
// other values still leave room and 9 do not.
TEST_F(EraserTest, LoadingTakesTheGadgetsValueOrGivesUpOnAFullKey) {
  struct Row {
    const char* name;
    int otherValues;
    int ownLength;  // -1: none
    bool loaded;
  } rows[] = {
      {"own value", 12, 16, true},
      {"own value shorter than the map", 0, 4, true},
      {"no value, 8 others", 8, -1, true},
      {"no value, 9 others", 9, -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetStoreModules();
    // Removes the values of the previous row, which would otherwise count towards the limit.
    std::filesystem::remove_all(settingsFolder);
    int key = settingsCreateKey(kToolSettingsKey);
    for (int i = 0; i < row.otherValues; ++i) {
      uint8_t b = 0;
      settingsWriteBinary(key, "other" + std::to_string(i), &b, 1);
    }
    uint8_t own[16];
    std::fill(own, own + 16, 0xA5);
    if (row.ownLength >= 0) settingsWriteBinary(key, connection->info.serialNumber, own, row.ownLength);
    settingsCloseKey(key);
    // Loading has to replace what the map held, even when it gives up: with no value of its own,
    // every bit is expected clear.
    setSectorErased(127, true);  // not this gadget's stored state
    loadErasedMap(*connection);
    EXPECT_EQ(erasedMapLoaded(), row.loaded);
    // 0xA5 sets bits 0, 2, 5 and 7 of each stored byte. A value of 4 bytes covers sectors 0 to 31,
    // and the sectors after it must read as not erased.
    for (int s = 0; s < 128; ++s)
      EXPECT_EQ(sectorErased(s), s / 8 < row.ownLength && (0xA5 >> (s % 8)) & 1) << s;
    ASSERT_TRUE(scanGames(*connection));
    gadget::clearRequests();
    startEraser(connection);
    // In the row that does not load, the eraser never starts and this wait ends at once.
    ASSERT_TRUE(waitUntil([] { return !eraserRunning(); }));
    stopEraser();
    EXPECT_EQ(!erases().empty(), row.loaded);
  }
}

TEST_F(EraserTest, WithoutTheKeyNothingIsKept) {
  // Takes away the key that SetUp created. Neither loading nor storing may bring it back.
  std::filesystem::remove_all(settingsFolder);
  loadErasedMap(*connection);
  EXPECT_FALSE(erasedMapLoaded());
  storeErasedMap(*connection);
  EXPECT_EQ(settingsOpenKey(kToolSettingsKey), 0);  // never created here
}

TEST_F(EraserTest, TheErasedMapSurvivesARestart) {
  putRawGame("A.fds", 0, {run(32, 16)});
  loadErasedMap(*connection);
  runPass();
  storeErasedMap(*connection);
  // 16 bytes cover the 128 sectors of the tiny chip.
  std::vector<uint8_t> before(sectorMap().erased, sectorMap().erased + 16);
  std::vector<uint8_t> flash = gadget::chip().memory;
  // The next run of the program: nothing of the store is left but the settings.
  resetStoreModules();
  useChip(tinyChip());
  // Starting the gadget anew gives it a fresh chip, so the old contents are put back to match the
  // stored map.
  gadget::chip().memory = flash;
  loadErasedMap(*connection);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), sectorMap().erased));
  EXPECT_EQ(before[4], 0x00);  // sectors 32 to 39 hold the game
  EXPECT_EQ(before[15], 0xFF);
  gadget::clearRequests();
  ASSERT_TRUE(scanGames(*connection));
  startEraser(connection);
  ASSERT_TRUE(waitUntil([] { return !eraserRunning(); }));
  stopEraser();
  EXPECT_TRUE(erases().empty());  // all free flash known erased already
}

}  // namespace
