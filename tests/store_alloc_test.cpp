// Sector allocation on a tiny flash: rows of used and erased sectors, one
// request, and the sectors handed out, the erases sent and the map after.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/connection.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store_fixture.h"

namespace {

using Sectors = std::vector<int>;

// The block erases the gadget received, by first sector.
Sectors blockErases() {
  Sectors out;
  for (const gadget::Request& r : gadget::requests())
    if (r.data.size() >= 4 && r.data[0] == 0x06 && r.data[3] == 0xD8)
      out.push_back(r.data[1] | (r.data[2] << 8));
  return out;
}

struct Row {
  const char* name;
  bool pageErasable;
  Sectors used;
  Sectors erased;
  int n;
  bool ok;
  Sectors out;
  Sectors blockErased;
  int takenErased;  // of out, how many were erased when taken
};

class AllocTest : public StoreTest {};

TEST_F(AllocTest, TakesErasedAlignedBlocksFirstThenSingles) {
  const Row rows[] = {
      {"15 free sectors: a request for 16 takes nothing", false, run(32, 81), {}, 16, false, {}, {}, 0},
      {"the fully erased of two free blocks", false, run(64, 64), run(48, 16), 16, true, run(48, 16),
       {}, 16},
      {"no erased free block: the first free one, block-erased", false,
       run(32, 16) + run(80, 48), {}, 16, true, run(48, 16), {48}, 16},
      {"page-erasable flash: the first free block, not erased", true, run(0, 16), run(20, 3), 16,
       true, run(16, 16), {}, 3},
      {"17: an erased block and the lowest free erased sector outside it", false, run(32, 16),
       run(64, 16) + Sectors{100, 90}, 17, true, run(64, 16) + Sectors{90}, {}, 17},
      {"17 with nothing erased: a block and the lowest free sector", false, run(32, 16), {}, 17,
       true, run(48, 16) + Sectors{64}, {48}, 16},
      {"fewer than 16: erased singles, then the lowest free", false, {}, {100, 70}, 3, true,
       {70, 100, 32}, {}, 2},
      {"16 with no free block: erased singles, then the lowest free", false,
       run(32, 8) + run(56, 72), {50}, 16, true, Sectors{50} + run(40, 10) + run(51, 5), {}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    resetStoreModules();
    useChip(row.pageErasable ? tinyPageErasableChip() : tinyChip());
    ASSERT_TRUE(scanGames(*connection));
    for (int s : row.used) ASSERT_TRUE(markSectorUsed(*connection, s));
    for (int s : row.erased) setSectorErased(s, true);
    std::vector<uint8_t> usedBefore(sectorMap().used, sectorMap().used + kMaxSectors);
    gadget::clearRequests();
    uint16_t out[17] = {};
    bool wasErased[17] = {};
    EXPECT_EQ(allocSectors(*connection, row.n, out, wasErased), row.ok);
    EXPECT_EQ(blockErases(), row.blockErased);
    if (!row.ok) {
      EXPECT_EQ(sectorMap().usedCount, static_cast<int>(row.used.size()));
      EXPECT_TRUE(std::equal(usedBefore.begin(), usedBefore.end(), sectorMap().used));
      continue;
    }
    EXPECT_EQ(Sectors(out, out + row.n), row.out);
    EXPECT_EQ(std::count(wasErased, wasErased + row.n, true), row.takenErased);
    EXPECT_EQ(sectorMap().usedCount, static_cast<int>(row.used.size()) + row.n);
    for (int i = 0; i < row.n; ++i) {
      EXPECT_EQ(sectorMap().used[out[i]], 1);
      EXPECT_FALSE(sectorErased(out[i]));  // it will hold data
    }
  }
}

TEST_F(AllocTest, AFailedAllocationGivesBackWhatItTook) {
  ASSERT_TRUE(scanGames(*connection));
  for (int s : run(32, 76)) ASSERT_TRUE(markSectorUsed(*connection, s));
  // Flags that the count does not know of: the count promises 20 free
  // sectors, the walk finds 10.
  for (int s : run(108, 10)) sectorMap().used[s] = 1;
  uint16_t out[16];
  EXPECT_FALSE(allocSectors(*connection, 16, out));
  EXPECT_EQ(sectorMap().usedCount, 76);
  for (int s = 118; s < 128; ++s) EXPECT_EQ(sectorMap().used[s], 0) << s;
}

TEST_F(AllocTest, NothingIsHandedOutBeforeAScan) {
  uint16_t out[16];
  EXPECT_FALSE(allocSectors(*connection, 16, out));
  EXPECT_TRUE(gadget::requests().empty());
}

}  // namespace
