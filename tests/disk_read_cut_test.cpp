// A read into a QD file cut at every request (sampled where there are many),
// by an unplug, by the program ending, by one refused request and by a run of
// them longer than a retry waits: the file of that name is as it was
// unless the read said "Done." with the whole dump in it.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/log.h"
#include "core/port.h"
#include "cut_points.h"
#include "disk/side.h"
#include "drive/disk_read.h"
#include "gadget/gadget.h"
#include "gadget_fixture.h"
#include "side_builder.h"

namespace {

class DiskReadCutTest : public GadgetTest, public testing::WithParamInterface<Cut> {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    folder = freshFolder("disk-read-cut");
    path = folder + "/dump.qd";
    captureLog();
  }
  void TearDown() override {
    disarmCut();
    std::filesystem::remove_all(folder);
    GadgetTest::TearDown();
  }
  // The read's log into the captured log; no one answers, so "Done" ends
  // the read after its side.
  ReadOutcome read() {
    std::string named = path;
    Port port;
    port.tell = [](const PortEvent& event) {
      if (const auto* line = std::get_if<LogLine>(&event)) capturedLog() += line->text;
    };
    return dev_readStart(*connection, named, kFormatQd, port);
  }
  std::string folder;
  std::string path;
};

TEST_P(DiskReadCutTest, AQdReadCutAnywhereLeavesTheOldFileOrTheWholeDump) {
  const SideSpec spec = sideWithFiles({300, 20});
  const Bytes before = {1, 2, 3};
  const Bytes whole = qdFile({spec});
  gadget::insertDisk({fdsSide(spec)});
  ASSERT_TRUE(open());
  writeFile(path, before);
  gadget::clearRequests();
  ASSERT_EQ(read(), kReadDone) << capturedLog();
  ASSERT_EQ(readFile(path), whole);
  const int requests = static_cast<int>(gadget::requests().size());
  ASSERT_GT(requests, 100);
  const std::vector<int> points = cutPoints(requests, 20261216);
  const Cut cut = GetParam();
  {
    int done = 0, kept = 0, lost = 0, falseSuccess = 0;
    for (int k : points) {
      gadget::unplugAfter(-1);
      gadget::plug();
      gadget::insertDisk({fdsSide(spec)});
      ASSERT_TRUE(open());
      writeFile(path, before);
      capturedLog().clear();
      std::optional<Bytes> atEnd;
      int seen = 0;
      armCut(cut, k, seen, [&] { atEnd = readFile(path); });
      const ReadOutcome outcome = read();
      // A cut before the first request is no cut of this read.
      const bool killed = cut == Cut::Kill && atEnd.has_value();
      disarmCut();
      // What a program that ended left is what the next start finds.
      const Bytes now = killed ? *atEnd : readFile(path);
      if (now != before && now != whole) ++lost;
      if (!killed && outcome == kReadDone && now != whole) ++falseSuccess;
      if (!killed && outcome == kReadDone) ++done;
      if (now == before) ++kept;
    }
    std::printf("[ cut ] QD read %s at %d of %d requests: %d done whole, %d left the file as it was, %d lost, "
                "%d failures called success\n",
                cutName(cut), static_cast<int>(points.size()), requests, done, kept,
                lost, falseSuccess);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(falseSuccess, 0);
    EXPECT_GT(kept, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, DiskReadCutTest, testing::Values(Cut::Unplug, Cut::Kill, Cut::Refuse, Cut::Busy),
                         [](const testing::TestParamInfo<Cut>& info) { return std::string(cutName(info.param)); });

}  // namespace
