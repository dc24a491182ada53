// What "Read disk..." says of each side it read: its information block in a
// line, and the layouts that are not the usual one, in every format.

#include <gtest/gtest.h>

#include "disk_page_fixture.h"

namespace {

class DiskReadLayoutTest : public DiskPageTest {};

bool has(const std::string& log, const std::string& part) { return log.find(part) != std::string::npos; }

const char* kKept =
    "An FDS or Game Doctor file keeps the blocks that read as files, hidden ones too, and nothing after them; BIN "
    "or RAW keeps all of it.\n";

TEST_F(DiskReadLayoutTest, ALinePerSideAndNothingMoreForTheUsualLayout) {
  const std::vector<SideSpec> sides = {sideWithFiles({100, 3}), sideWithFiles({50}, 1)};
  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(2);
  const std::string log = readDisk(at("game.fds"), 0);
  EXPECT_TRUE(has(log, "Read disk 1 side A.\nTES version 0, disk 1 side A, Nintendo (01); 2 files.\n")) << log;
  EXPECT_TRUE(has(log, "Read disk 1 side B.\nTES version 0, disk 1 side B, Nintendo (01); 1 file.\n")) << log;
  EXPECT_FALSE(has(log, "Unusual")) << log;
  EXPECT_FALSE(has(log, kKept)) << log;
}

// Hidden files read as files: every format keeps them, and every read says so.
TEST_F(DiskReadLayoutTest, HiddenFilesAreFlaggedByEveryRead) {
  SideSpec side = sideWithFiles({100, 20, 30});
  side.announcedFiles = 1;
  for (const char* name : {"game.fds", "GAME.A", "game.bin", "game.raw"}) {
    gadget::insertDisk(fdsSides({side}));
    readNextSidesThenDone(1);
    const std::string log = readDisk(at(name), 0);
    EXPECT_TRUE(has(log, "TES version 0, disk 1 side A, Nintendo (01); 3 files.\n"
                         "Unusual layout: Hidden files: 2 files beyond the 1 the count announces.\n") &&
                has(log, kKept))
        << name << "\n" << log;
    EXPECT_TRUE(has(log, "Done.\n")) << name << "\n" << log;
  }
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({side}, true)) << "the FDS file keeps the hidden files";
}

// The files the count announces and the side does not hold are missing
// blocks: a read stopped keeps what it found, and says what the count is.
TEST_F(DiskReadLayoutTest, ACountLargerThanTheFiles) {
  SideSpec side = sideWithFiles({100, 20});
  side.announcedFiles = 3;
  gadget::insertDisk(fdsSides({side}));
  const std::string log = readDisk(at("game.fds"), 0);
  EXPECT_TRUE(has(log, "Unusual layout: The count announces 3 files, the side holds 2.\n")) << log;
  EXPECT_TRUE(has(log, kKept)) << log;
  EXPECT_TRUE(has(log, "Stopped.\n")) << log;
}

}  // namespace
