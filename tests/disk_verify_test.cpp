// Verify after write and the block map, on the virtual drive.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "disk_page_fixture.h"
#include "window/disk_page.h"
#include "window/main_window.h"
#include "window/program.h"

namespace {

using States = std::vector<BlockState>;
constexpr BlockState G = BlockState::Good, B = BlockState::BadChecksum, M = BlockState::Missing,
                     N = BlockState::NotRead;

States mapStates() {
  States states;
  for (const BlockMapCell& cell : diskBlockMap()) states.push_back(cell.state);
  return states;
}

class DiskVerifyTest : public DiskPageTest {
 protected:
  QCheckBox* verifyBox() { return currentPage()->findChild<QCheckBox*>("verifyBox"); }
};

TEST_F(DiskVerifyTest, VerifyIsOffByDefaultAndRemembered) {
  ASSERT_NE(verifyBox(), nullptr);
  EXPECT_FALSE(verifyBox()->isChecked());
  verifyBox()->click();
  closeMainWindow();
  startProgram(connection);
  tabControl()->setCurrentIndex(1);
  EXPECT_TRUE(verifyBox()->isChecked());
}

TEST_F(DiskVerifyTest, AVerifiedWriteNamesTheBlocksThatCameBackOtherwise) {
  struct Row {
    const char* name;
    bool verify;
    int damagedBlock;  // its checksum bad when the first side is read back; -1 none
    int verified;      // "Verified." lines
    const char* tail;
    States map;        // of the last side written
  } rows[] = {
      {"without verify", false, -1, 0, "Disk 1 side B\nDone.\n\n", {N, N, N, N}},
      {"clean", true, -1, 2, "Verifying...\nVerified.\nDone.\n\n", {G, G, G, G}},
      {"damaged", true, 3,  0,
       "Disk 1 side A\nVerifying...\nBlock 4, 004A-00AE (file 0 data, FILE0) differs.\nFailed.\n\n", {G, G, G, B, G, G}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<SideSpec> sides = {sideWithFiles({100, 20}), sideWithFiles({7}, 1)};
    gadget::insertBlankDisk(2);
    answers.message = [](const MessageRequest& request) {
      if (request.purpose == Purpose::NextSide) gadget::selectSide(1);
      return Answer::Ok;
    };
    if (verifyBox()->isChecked() != row.verify) verifyBox()->click();
    if (row.damagedBlock >= 0) gadget::damageBlockChecksumOnRead(row.damagedBlock, 1);
    std::string file = at(std::string(row.name) + ".fds");
    writeFile(file, fdsFile(sides, true));
    logBox()->clear();
    std::string log = writeDisk(file);
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), std::string(row.tail).size())), row.tail) << log;
    int verified = 0;
    for (size_t at = log.find("Verified.\n"); at != std::string::npos; at = log.find("Verified.\n", at + 1)) ++verified;
    EXPECT_EQ(verified, row.verified);
    EXPECT_EQ(mapStates(), row.map);
  }
}

TEST_F(DiskVerifyTest, TheBlockMapShowsHowEachBlockOfTheLastSideRead) {
  SideSpec clean = sideWithFiles({100, 20});
  SideSpec short_ = clean;
  short_.announcedFiles = 3;  // the third file's blocks are missing
  struct Row {
    const char* name;
    SideSpec side;
    int damagedBlock;  // bad in the one pass; -1 none
    States map;
  } rows[] = {
      {"clean", clean, -1, {G, G, G, G, G, G}},
      {"bad checksum", clean, 3, {G, G, G, B, G, G}},
      {"missing", short_, -1, {G, G, G, G, G, G, M, M}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gadget::insertDisk({fdsSide(row.side)});
    if (row.damagedBlock >= 0) gadget::damageBlockChecksumOnRead(row.damagedBlock, 1);
    readDisk(at(std::string(row.name) + ".fds"), 0);  // Stop at "Disk read failed.", Done at "Next disk"
    EXPECT_EQ(mapStates(), row.map);
  }
  ASSERT_EQ(diskBlockMap().size(), 8u);
  EXPECT_EQ(diskBlockMap()[4].tip, "Block 3, 00AF-00BE (file 1 header, FILE1): good");
  EXPECT_EQ(diskBlockMap()[6].tip, "Block 3, 00D4-00E3 (file 2 header): missing");
}

// A side of many files keeps every cell of its map inside the map's three rows.
TEST_F(DiskVerifyTest, TheMapOfASideOfManyFilesFitsItsRows) {
  gadget::insertDisk({fdsSide(sideWithFiles(std::vector<int>(70, 16)))});
  readDisk(at("many.fds"), 0);
  ASSERT_EQ(diskBlockMap().size(), 142u);
  QWidget* map = nullptr;
  for (QWidget* child : currentPage()->findChildren<QWidget*>())
    if (child->layout() && child->findChildren<QLabel*>().size() == 142) map = child;
  ASSERT_NE(map, nullptr);
  map->layout()->activate();
  for (QLabel* cell : map->findChildren<QLabel*>())
    EXPECT_TRUE(map->rect().contains(cell->geometry())) << cell->toolTip().toStdString();
}

}  // namespace
