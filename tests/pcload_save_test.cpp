// Storing a side the game wrote, run on the test's thread with no worker:
// the pages the gadget marks are staged in its flash and page map.

#include <gtest/gtest.h>

#include <filesystem>

#include "device/connection.h"
#include "disk/image_files.h"
#include "file_size_limit.h"
#include "gadget/gadget.h"
#include "pcload_fixture.h"


namespace {

// The tests here write an image into the test folder, load a side of it, stage a track with
// changed file data in the gadget, call saveDisk and compare the image byte for byte with one
// built from the changed side. The load has to come before the save, which goes back to the side
// and file that emu holds from it; a test that saves twice loads twice. SetUp opens the gadget and
// gives emu a port that writes into record, where logText() finds the messages to compare.
class PcLoadSaveTest : public PcLoadTest {
 protected:
  void SetUp() override {
    PcLoadTest::SetUp();
    ASSERT_TRUE(GadgetTest::open());
    emu->port = recordingPort(record, emu);
  }
  // Opens the image and loads its side as a load request would.
  void load(const std::string& path, int side = 0) {
    emuOpen(*emu, path, false);
    emuStep(*emu, side);
    ASSERT_TRUE(loadDisk(*emu));
  }
};

// Page 0 is marked and filled with bytes that belong to no side. Had the decoder been given them,
// the stored side could not be relied on to equal the one built from the saved data.
TEST_F(PcLoadSaveTest, PageZeroIsReadButNeverSeenByTheDecoder) {
  SideSpec side = sideWithFiles({100, 400});
  std::string path = at("game.fds");
  writeFile(path, fdsFile({side}, true));
  load(path);
  SideSpec saved = withFileData(side, 1, bytesOf(400, 0x11));
  stagePagesFor(trackOf(saved, 69376));
  // The gadget marks page 0 too; it holds whatever the flash has there.
  stagePage0 = true;
  stagePagesFor(trackOf(saved, 69376));
  // The fill follows the staging, so these bytes are what the first 256 bytes of the chip hold
  // when the save reads page 0.
  std::fill(gadget::chip().memory.begin(), gadget::chip().memory.begin() + 256, 0xA5);
  EXPECT_TRUE(saveDisk(*emu)) << logText();
  EXPECT_EQ(readFile(path), fdsFile({saved}, true));
}

TEST_F(PcLoadSaveTest, TheOriginalIsKeptOnceBesideTheImage) {
  SideSpec side = sideWithFiles({100, 400});
  std::string path = at("game.fds");
  Bytes original = fdsFile({side, sideWithFiles({10}, 1)}, false);
  writeFile(path, original);
  // The second round loads the image that already holds the first save and stores other data over
  // it. A backup made anew in that round would hold the first save instead of the original, and
  // the log would have its line twice.
  for (uint8_t first : {0x20, 0x40}) {
    load(path);
    SideSpec saved = withFileData(side, 0, bytesOf(100, first));
    stagePagesFor(trackOf(saved, 69376));
    ASSERT_TRUE(saveDisk(*emu)) << logText();
    EXPECT_EQ(readFile(path), fdsFile({saved, sideWithFiles({10}, 1)}, false));
  }
  EXPECT_EQ(readFile(path + ".bak"), original);
  EXPECT_EQ(logText(), "The original is kept in " + path + ".bak\n");
}

TEST_F(PcLoadSaveTest, GameDoctorSidesAreWrittenFromTheirStart) {
  SideSpec side = sideWithFiles({100, 30});
  SideSpec saved = withFileData(side, 1, bytesOf(30, 0x77));
  Bytes tail(50, 0x55);
  // With 50 more bytes behind the side, a save that cut the file to the side's length would fail
  // the comparison.
  Bytes file = gdSide(side);
  file.insert(file.end(), tail.begin(), tail.end());
  writeFile(at("GAME.A"), file);
  load(at("GAME.A"));
  stagePagesFor(trackOf(saved, 69376));
  ASSERT_TRUE(saveDisk(*emu)) << logText();
  // Bytes past the side stay as they were.
  Bytes expected = gdSide(saved);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(readFile(at("GAME.A")), expected);
}

TEST_F(PcLoadSaveTest, ASaveThatFailsLeavesTheImageAsItWasAndSaysSo) {
  SideSpec side = sideWithFiles({100, 400});
  std::string path = at("game.fds");
  Bytes original = fdsFile({side, sideWithFiles({10}, 1)}, true);
  SideSpec saved = withFileData(side, 1, bytesOf(400, 0x66));
  struct Row {
    const char* what;
    bool removeImage;
    long limit;  // 0: none
    std::string log;
  } rows[] = {
      // Gone is changed: the save is kept beside where it was.
      {"the image is gone", true, 0,
       path + " changed on disk since the game loaded it, so the game's save is not stored in it\n" +
           "The game's save is kept in " + path + ".save-1\n"},
#ifdef LORIKEET_FILE_SIZE_LIMIT
      {"the disk is full", false, 70000,
       "Can't write to file.\n" + path + " is left as it was: File too large\n"},
#endif
  };
  for (const Row& row : rows) {
    // A save kept by the row before would be a third file and break the count at the end of this
    // row.
    std::filesystem::remove(path + ".save-1");
    writeFile(path, original);
    // With a backup already there, no line about keeping the original enters the log. Both rows
    // then end with two files: .bak and .save-1 when the image is gone, the image and .bak when
    // the disk is full.
    writeFile(path + ".bak", original);
    load(path);
    stagePagesFor(trackOf(saved, 69376));
    if (row.removeImage) std::filesystem::remove(path);
    {
      // The whole log is compared below, so lines from the load or an earlier row have to go
      // first.
      std::lock_guard<std::mutex> guard(record->lock);
      record->log.clear();
    }
    bool ok = true;
    if (row.limit) {
#ifdef LORIKEET_FILE_SIZE_LIMIT
      FileSizeLimit limit(row.limit);
      ok = saveDisk(*emu);
#endif
    } else {
      ok = saveDisk(*emu);
    }
    EXPECT_FALSE(ok) << row.what;
    EXPECT_EQ(logText(), row.log) << row.what;
    if (row.removeImage) {
      EXPECT_FALSE(std::filesystem::exists(path)) << row.what;
    } else {
      EXPECT_EQ(readFile(path), original) << row.what;
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left.size(), 2u) << row.what << ": no temporary file stays";
  }
}

}  // namespace
