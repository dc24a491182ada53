// The virtual gadget's directory: the first-side headers its flash holds, as
// reports 0x08 and 0x09 list them, and a library kept in the flash file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "device/connection.h"
#include "device/transport.h"
#include "store/game_io.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store_fixture.h"

namespace {

using Sectors = std::vector<int>;

const Bytes kFirstMagic = {0xFD, 0x55, 0x71, 0xCC};

// The directory as the tool receives it, back in the gadget's order.
Sectors directory(Connection& connection) {
  uint16_t entries[512];
  int n = dev_headerList(connection, entries);
  Sectors out(entries, entries + std::max(n, 0));
  std::reverse(out.begin(), out.end());
  return out;
}

class DirectoryTest : public StoreTest {};

TEST_F(DirectoryTest, ListsFirstHeadersAtOrAboveTheFirstUsableSectorInAscendingOrder) {
  struct Row {
    const char* name;
    gadget::Config chip;
    Sectors firstMagic;  // sectors starting with the first-side magic
    Sectors listed;
  } rows[] = {
      {"ordinary flash: the boot area is not listed", tinyChip(), {127, 20, 40, 15, 31, 32, 5},
       {20, 31, 32, 40, 127}},
      {"page-erasable flash from sector 0", tinyPageErasableChip(), {5, 0}, {0, 5}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(row.chip);
    for (int s : row.firstMagic) putSector(s, kFirstMagic);
    putSector(50, {0x42, 0x55, 0x71, 0xCC});  // a later side
    putSector(60, {0x00, 0x55, 0x71, 0xCC});  // a deleted game
    EXPECT_EQ(directory(*connection), row.listed);
  }
}

TEST_F(DirectoryTest, ReportsHoldAtMost256EntriesAndTheRestFollowsOnLargeFlash) {
  struct Row {
    const char* name;
    gadget::Config chip;
    size_t listed;
  } rows[] = {{"16 MB: report 0x08 only", gadget::Config{}, 256},
              {"32 MB: 0x09 lists the rest", largeChip(), 300}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(row.chip);
    for (int s = 0; s < 300; ++s) putSector(32 + 10 * s, kFirstMagic);
    Sectors d = directory(*connection);
    EXPECT_EQ(d.size(), row.listed);
    // Each report in ascending order; the tool gets each part last first.
    uint16_t entries[512];
    ASSERT_EQ(dev_headerList(*connection, entries), static_cast<int>(row.listed));
    EXPECT_EQ(entries[0], 32 + 10 * 255);
    EXPECT_EQ(entries[255], 32);
    if (row.listed > 256) {
      EXPECT_EQ(entries[256], 32 + 10 * 299);
      EXPECT_EQ(entries[299], 32 + 10 * 256);
    }
  }
}

TEST_F(DirectoryTest, ATestsListReplacesTheFlashsUntilCleared) {
  putSector(40, kFirstMagic);
  gadget::setHeaderDirectory({7, 9});
  EXPECT_EQ(directory(*connection), Sectors({7, 9}));
  gadget::clearHeaderDirectory();
  EXPECT_EQ(directory(*connection), Sectors({40}));
}

TEST_F(DirectoryTest, TheFlashFileKeepsTheLibraryBetweenRuns) {
  std::string folder = freshFolder("directory-flash-file");
  gadget::Config config = tinyChip();
  config.flashFile = folder + "/flash.bin";
  useChip(config);
  ASSERT_TRUE(scanGames(*connection));
  std::vector<TrackSlot> slots = patternSlots(2, 40);
  ASSERT_TRUE(writeGame(*connection, slots.data(), "/games/Kept.fds", 2, 0, nullptr));
  resetStoreModules();
  useChip(config);  // the next run: the gadget loads its flash from the file
  ASSERT_TRUE(scanGames(*connection));
  EXPECT_EQ(listedNames(), std::vector<std::string>({"Kept.fds"}));
  std::vector<TrackSlot> back;
  ASSERT_EQ(readGame(*connection, gameTable().games[0], back, nullptr), 2);
  EXPECT_EQ(std::memcmp(back.data(), slots.data(), 2 * sizeof(TrackSlot)), 0);
  gadget::reset();
  std::filesystem::remove_all(folder);
}

}  // namespace
