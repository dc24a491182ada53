// "Read disk..." on the virtual gadget's drive.

#include <gtest/gtest.h>

#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "disk/image_files.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "disk_page_fixture.h"
#include "drive/disk_read.h"
#include "window/main_window.h"

namespace {

using Sides = std::vector<SideSpec>;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DiskReadTest : public DiskPageTest {};

TEST_F(DiskReadTest, ReadsThreeSidesIntoOneFdsFile) {
  Sides sides = {sideWithFiles({100, 3}, 0, 0), sideWithFiles({5000}, 1, 0), sideWithFiles({7}, 0, 1)};
  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(3);
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_EQ(readFile(at("game.fds")), fdsFile(sides, true));
  EXPECT_EQ(count(log, "Reading...\n"), 3);
  EXPECT_EQ(count(log, "Saved "), 1);
  std::string end = "Saved " + at("game.fds") + ".\n\nDone.\n\n";
  EXPECT_EQ(log.substr(log.size() - end.size()), end);
  EXPECT_EQ(statusLine(), "Read 3 sides into " + at("game.fds") + ".");
  EXPECT_NE(log.find("Block 1, 0000-0037: Disk 1 side B\n"), std::string::npos);
  EXPECT_NE(log.find("Read disk 1 side B.\n"), std::string::npos);
  ASSERT_EQ(answers.choices.size(), 3u);
  // The next step from the numbers of the side just read.
  const char* tail = ", then click \"Read next\", or click \"Done\" to finish.";
  EXPECT_EQ(answers.choices[0].text, std::string("Turn the disk over to side B") + tail);
  EXPECT_EQ(answers.choices[1].text, std::string("Insert disk 2, side A") + tail);
  EXPECT_EQ(answers.choices[2].text, std::string("Turn the disk over to side B") + tail);
  EXPECT_EQ(answers.choices[0].purpose, Purpose::NextSide);
  EXPECT_TRUE(answers.choices[0].escapeChoosesSecond);
  EXPECT_EQ(answers.choices[0].firstButton, "Read next");
  EXPECT_EQ(answers.choices[0].secondButton, "Done");
  EXPECT_EQ(answers.choiceOwners[0], currentPage());
  // The save dialog as the read shows it.
  const FileRequest& save = answers.fileRequests[0];
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.title, "Save");
  EXPECT_EQ(save.defaultExtension, "FDS");
  ASSERT_EQ(save.filters.size(), 5u);
  EXPECT_EQ(save.filters[4].name, "QD (*.QD)");
  EXPECT_EQ(save.filters[1].name, "Game Doctor (*.A,B,C..)");
  EXPECT_EQ(save.filters[1].patterns, "*.?");
}

TEST(DiskReadFormat, ATypedExtensionChoosesTheFormatOverTheFilter) {
  struct Row {
    const char* path;
    int filter;  // 0 FDS, 1 Game Doctor, 2 BIN, 3 RAW, 4 QD
    int format;
  } rows[] = {
      {"/d/test.bin", 0, kFormatBin},       {"/d/GAME.FDS", 1, kFormatFds},
      {"/d/game.Raw", 0, kFormatRaw},       {"/d/game.a", 0, kFormatGameDoctor},
      {"/d/game.S", 2, kFormatGameDoctor},  {"/d/game", 1, kFormatGameDoctor},
      {"/d/game", 2, kFormatBin},           {"/d/game.txt", 3, kFormatRaw},
      {"/d/game.ab", 0, kFormatFds},        {"/d.bin/game", 1, kFormatGameDoctor},
      {"/d/game.1", 2, kFormatBin},         {"/d/game", 4, kFormatQd},
      {"/d/GAME.Qd", 0, kFormatQd},         {"/d/game.fds", 4, kFormatFds},
  };
  for (const Row& row : rows) EXPECT_EQ(saveFormat(row.path, row.filter), row.format) << row.path;
}

TEST_F(DiskReadTest, GameDoctorFilesAreNamedBySideAndNeverReplaced) {
  SideSpec saver = sideWithFiles({40});
  saver.maker = 'S';
  Sides sides = {sideWithFiles({10}, 0, 0), sideWithFiles({20}, 1, 0), sideWithFiles({30}, 0, 1),
                 sideWithFiles({40}, 1, 1), saver};
  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(5);
  // A name typed without an extension, under the Game Doctor filter.
  std::string log = readDisk(at("game"), 1);
  const char* names[] = {"game.A", "game.B", "game.C", "game.D", "game.S"};
  for (size_t i = 0; i < sides.size(); ++i) {
    EXPECT_EQ(readFile(at(names[i])), gdSide(sides[i])) << names[i];
    EXPECT_NE(log.find("Saved " + at(names[i]) + ".\n\n"), std::string::npos) << names[i];
  }
  EXPECT_FALSE(std::filesystem::exists(at("game.fds")));
  EXPECT_EQ(statusLine(), "Read 5 sides into " + at("game.A") + " to game.S.");
}

TEST_F(DiskReadTest, RawAndBinSavesKeepTheWholeRead) {
  SideSpec spec = sideWithFiles({300});
  gadget::insertDisk({fdsSide(spec)});
  std::string log = readDisk(at("side.raw"), 3);
  Bytes raw = readFile(at("side.raw"));
  std::vector<uint8_t> symbols;
  std::vector<uint32_t> cells;
  gadget::fluxOfSide(gadget::sideTrack(0), symbols, cells);
  EXPECT_EQ(raw.size(), (symbols.size() + 3) / 4);  // all the gadget delivered
  EXPECT_EQ(raw, packRaw(symbols));  // the first symbol in bits 1-0
  EXPECT_NE(log.find("Saved " + at("side.raw") + ".\n\n"), std::string::npos);
  EXPECT_TRUE(answers.choices.empty());  // no "Next disk" after RAW or BIN

  readDisk(at("side.bin"), 2);
  Bytes bin = readFile(at("side.bin"));
  std::vector<uint8_t> track(kWriteTrackSize);
  int used = binToTrack(bin.data(), static_cast<int>(bin.size()), track.data());
  ASSERT_GT(used, 0);
  Bytes side = fdsSide(spec);
  EXPECT_EQ(Bytes(track.begin() + 1, track.begin() + 57), Bytes(side.begin(), side.begin() + 56));
  EXPECT_EQ(answers.fileRequests[1].filterIndex, 3);  // the filter is remembered
}

TEST_F(DiskReadTest, StopAtTheFirstErrorLeavesNoFile) {
  gadget::insertBlankDisk(1);
  std::string log = readDisk(at("blank.fds"), 0);
  EXPECT_EQ(log, "Reading...\nDisk header missing\nDisk decode error.\n\nStopped.\n\n");
  EXPECT_EQ(statusLine(), "The read stopped; nothing was saved.");
  ASSERT_EQ(answers.choices.size(), 1u);
  EXPECT_EQ(answers.choices[0].caption, "Error");
  EXPECT_EQ(answers.choices[0].text, "Disk read failed.");
  EXPECT_EQ(answers.choices[0].firstButton, "Retry");
  EXPECT_FALSE(std::filesystem::exists(at("blank.fds")));
}

TEST_F(DiskReadTest, RetryReadsTheSideAgainAfterAFailedFetch) {
  SideSpec spec = sideWithFiles({64});
  gadget::insertDisk({fdsSide(spec)});
  gadget::failNth(gadget::RequestKind::GetFeature, 0x11, 30);
  answers.choice = [](const ChoiceRequest& request) { return request.caption == "Error" ? 1 : 0; };
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_EQ(log.rfind("Reading...\nHIDAPI error (The request was refused by the device.)\n"
                      "Disk read error.\nReading...\nBlock 1", 0), 0u) << log;
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({spec}, true));
}

TEST_F(DiskReadTest, NoDiskAndNoGadget) {
  std::string log = readDisk(at("none.fds"), 0);
  EXPECT_EQ(log, "dev_readStart() failed\nFailed.\n\n");
  EXPECT_EQ(statusLine(), "The read failed: the drive did not start reading: is a disk in it?");
  gadget::unplug();
  log = readDisk(at("none.fds"), 0);
  EXPECT_EQ(log, "dev_readStart() failed\nFailed.\n\ndev_open() failed\nFailed.\n\n");
  EXPECT_EQ(statusLine(), "The read failed: Device not found.");
  EXPECT_FALSE(std::filesystem::exists(at("none.fds")));
}

TEST_F(DiskReadTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
  writeFile(at("keep.fds"), {1, 2, 3});
  gadget::insertDisk({fdsSide(sideWithFiles({1}))});
  answers.message = [](const MessageRequest&) { return Answer::No; };
  std::string log = readDisk(at("keep.fds"), 0);
  EXPECT_EQ(log, "");
  EXPECT_EQ(readFile(at("keep.fds")), Bytes({1, 2, 3}));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, "File already exists.  Overwrite?");
  EXPECT_EQ(answers.messages[0].buttons, MessageButtons::YesNo);
  EXPECT_EQ(answers.messages[0].defaultAnswer, Answer::No);
  EXPECT_TRUE(gadget::requests().empty() || requestLog().back() != "S 10 00");
}

// A read that fails once a side is saved has replaced the file the user
// let it replace: the sentence says what the file holds now, then why the
// read failed, a gadget pulled out told from a drive without a disk.
TEST_F(DiskReadTest, AReadThatFailsAfterASideSaysWhatTheFileNowHolds) {
  const Sides sides = {sideWithFiles({40}, 0, 0), sideWithFiles({50}, 1, 0)};
  struct Row {
    const char* what;
    bool unplug;
    const char* status;
  } rows[] = {
      {"pulled out before side B", true,
       "The read failed after disk 1 side A: FILE now holds that one side, in place of what it held before. "
       "The gadget stopped answering: is it still plugged in?"},
      {"the disk taken out before side B", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gadget::plug();
    gadget::insertDisk({fdsSide(sides[0]), fdsSide(sides[1])});
    writeFile(at("keep.fds"), {1, 2, 3});
    answers.message = [](const MessageRequest&) { return Answer::Yes; };
    answers.choice = [&row](const ChoiceRequest& request) {
      if (request.purpose == Purpose::NextSide) {
        if (row.unplug) gadget::unplug();
        else gadget::ejectDisk();
      }
      return 1;  // Read next
    };
    std::string log = readDisk(at("keep.fds"), 0);
    EXPECT_EQ(readFile(at("keep.fds")), fdsFile({sides[0]}, true)) << log;
    if (row.unplug) {
      std::string expected = row.status;
      expected.replace(expected.find("FILE"), 4, at("keep.fds"));
      EXPECT_EQ(statusLine(), expected) << log;
    } else {
      // No side in the drive after one was saved: the read is whole.
      EXPECT_EQ(statusLine(), "Read 1 side into " + at("keep.fds") + ".");
    }
  }
}

TEST_F(DiskReadTest, ControlsAreDisabledExactlyWhileReading) {
  gadget::insertDisk({fdsSide(sideWithFiles({1}))});
  bool checked = false;
  answers.choice = [&](const ChoiceRequest&) {
    EXPECT_FALSE(readButton()->isEnabled());
    EXPECT_FALSE(writeButton()->isEnabled());
    EXPECT_FALSE(tabControl()->isEnabled());
    checked = true;
    return 0;
  };
  readDisk(at("one.fds"), 0);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(readButton()->isEnabled());
  EXPECT_TRUE(tabControl()->isEnabled());
  EXPECT_EQ(bar()->value(), 0);
}

}  // namespace
