// The virtual gadget's RAM adapter at the report level: passes read at a
// drive's pace and refused past their end, and the pages a game saves.

#include <gtest/gtest.h>

#include "device/connection.h"
#include "device/transport.h"
#include "gadget/gadget.h"
#include "gadget_fixture.h"
#include "hid/hid.h"
#include "side_builder.h"

namespace {


class GadgetAdapterTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    ASSERT_TRUE(open());
  }
  // Sends the track as a pass does (chunk k is slot bytes k x 256 on, the
  // track after a 256-byte header area) until the gadget refuses; the chunks it took.
  int stream(const Bytes& track) {
    Bytes slot(69632, 0xFF);
    std::copy(track.begin(), track.end(), slot.begin() + 256);
    int taken = 0;
    for (int k = 1; k <= 300; ++k) {
      int offset = std::min(k, 271) * 256;
      if (!dev_emuSend(*connection, slot.data() + offset)) return taken;
      ++taken;
    }
    return -1;
  }
  static int lastBlockEnd(const Bytes& track) {
    int end = static_cast<int>(track.size());
    while (end > 0 && track[end - 1] == 0xFF) --end;
    return end - 112;
  }
};

TEST_F(GadgetAdapterTest, APassIsReadAtTheDrivesPaceAndRefusedAfterItsLastBlock) {
  SideSpec spec = sideWithFiles({300, 5000});
  Bytes track = trackOf(spec, 69376);
  gadget::setConsoleScript({gadget::consoleBoot()});
  EXPECT_EQ(emuReadState(*connection) & 3, 0) << "no load request without a disk";
  ASSERT_TRUE(dev_setInserted(*connection, true));
  EXPECT_EQ(emuReadState(*connection) & 3, 1);
  uint64_t start = gadget::nowMicros();
  int taken = stream(track);
  uint64_t took = gadget::nowMicros() - start;
  int expected = (lastBlockEnd(track) - 1) / 256 + 1;
  EXPECT_EQ(taken, expected);
  // 256 bytes of a track pass the head in 21.2 ms at 96.4 kbit/s.
  uint64_t pace = static_cast<uint64_t>(expected) * 2048 * 1000000 / 96400;
  EXPECT_GE(took, pace);
  EXPECT_LT(took, pace + static_cast<uint64_t>(expected) * 2000);
  EXPECT_EQ(gadget::consoleSeenSide(), fdsSide(spec));
  EXPECT_EQ(gadget::consoleStepsDone(), 1);
  EXPECT_EQ(emuReadState(*connection) & 3, 0);
  EXPECT_FALSE(dev_emuSend(*connection, track.data())) << "no pass without a load request";
}

TEST_F(GadgetAdapterTest, ASaveWritesTheFilesBlocksIntoFlashPagesAndMarksThem) {
  SideSpec spec = sideWithFiles({700, 300});
  Bytes saved(300, 0x5A);
  SideSpec after = spec;
  after.files[1].data = saved;
  Bytes before = trackOf(spec, 69376);
  Bytes expected = trackOf(after, 69376);
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleSave(1, saved)});
  ASSERT_TRUE(dev_setInserted(*connection, true));
  ASSERT_GT(stream(before), 0);
  EXPECT_EQ(emuReadState(*connection) & 3, 2);
  uint8_t map[32];
  ASSERT_TRUE(dev_emuDirtyMap(*connection, map));
  std::vector<int> marked;
  for (int page = 0; page < 256; ++page)
    if (map[page / 8] & (1 << (page % 8))) marked.push_back(page);
  std::vector<int> changed;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] != expected[i] && (changed.empty() || changed.back() != static_cast<int>((i + 256) / 256)))
      changed.push_back(static_cast<int>((i + 256) / 256));
  ASSERT_FALSE(changed.empty());
  // The marked pages cover the file's data block (and its checksum) and nothing else.
  EXPECT_EQ(marked.front(), changed.front());
  EXPECT_GE(marked.back(), changed.back());
  EXPECT_LE(marked.size(), changed.size() + 1);
  for (int page : marked)
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(gadget::chip().memory[page * 256 + i], expected[page * 256 + i - 256]) << page << " " << i;
  EXPECT_EQ(emuReadState(*connection) & 3, 0);
  ASSERT_TRUE(dev_emuDirtyMap(*connection, map));
  EXPECT_EQ(std::count(map, map + 32, 0), 32) << "the map is cleared once fetched";
  EXPECT_EQ(gadget::consoleStepsDone(), 2);
}

}  // namespace
