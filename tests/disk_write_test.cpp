// "Write disk..." to the virtual gadget's drive, and back again.

#include <gtest/gtest.h>

#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "disk/side.h"
#include "disk/track_encode.h"
#include "cut_points.h"
#include "device/request_retry.h"
#include "disk/write_stream.h"
#include "disk_page_fixture.h"
#include "drive/disk_read.h"
#include "drive/disk_write.h"
#include "window/main_window.h"

namespace {

using Sides = std::vector<SideSpec>;

int count(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<int>(std::count(log.begin(), log.end(), line));
}

class DiskWriteTest : public DiskPageTest {
 protected:
  void SetUp() override {
    DiskPageTest::SetUp();
    gadget::insertBlankDisk(4);
    // Every next-side question is answered by turning to the next side.
    answers.message = [](const MessageRequest& request) {
      if (request.purpose == Purpose::NextSide) gadget::selectSide(gadget::currentSide() + 1);
      return Answer::Ok;
    };
  }
  Sides threeSides() {
    return {sideWithFiles({100, 2}, 0, 0), sideWithFiles({4000}, 1, 0), sideWithFiles({0, 9}, 0, 1)};
  }
};

TEST_F(DiskWriteTest, WritesEverySideOfAnFdsFileAndReadsThemBack) {
  Sides sides = threeSides();
  Bytes file = fdsFile(sides, true);
  Bytes stray = file;
  stray.insert(stray.end(), 100, 0x01);  // stray bytes past the last whole side
  writeFile(at("game.fds"), stray);
  std::string log = writeDisk(at("game.fds"));
  EXPECT_EQ(log, "Writing " + at("game.fds") +
                     "...\nDisk 1 side A\nDisk 1 side B\nDisk 2 side A\n100 bytes after the last whole side were not written\n"
                     "Done.\n\n");
  EXPECT_EQ(statusLine(), "Wrote 3 sides of " + at("game.fds") + " to the disk.");
  ASSERT_EQ(answers.messages.size(), 2u);
  EXPECT_EQ(answers.messages[0].caption, "Lorikeet");
  EXPECT_EQ(answers.messages[0].buttons, MessageButtons::OkCancel);
  // What to do next, from the numbers of the side just written.
  EXPECT_EQ(answers.messages[0].text, "Turn the disk over to side B, then click OK.");
  EXPECT_EQ(answers.messages[1].text, "Insert disk 2, side A, then click OK.");
  EXPECT_EQ(answers.messages[1].purpose, Purpose::NextSide);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gadget::sideAsFds(i), fdsSide(sides[i])) << i;

  // Read back, every side saves as the identical file.
  gadget::selectSide(0);
  answers.choice = [](const ChoiceRequest& request) {
    if (request.caption != "Next disk" || gadget::currentSide() == 2) return 0;
    gadget::selectSide(gadget::currentSide() + 1);
    return 1;
  };
  readDisk(at("back.fds"), 0);
  EXPECT_EQ(readFile(at("back.fds")), file);
}

// A QD file keeps each block's checksum; a bad one is named by its side and
// block and the disk gets the block with a good checksum.
TEST_F(DiskWriteTest, ABadChecksumInAQdFileIsNamedAndWrittenGood) {
  Sides sides = {sideWithFiles({30}, 0, 0), sideWithFiles({12}, 1, 0)};
  Bytes qd = qdFile(sides);
  constexpr size_t kSecondSideInfoChecksum = 65536 + 56;  // right after its 56-byte information block
  qd[kSecondSideInfoChecksum] ^= 0x5A;
  writeFile(at("game.qd"), qd);
  std::string log = writeDisk(at("game.qd"));
  EXPECT_EQ(log, "Writing " + at("game.qd") +
                     "...\nDisk 1 side B, block 1 has a bad checksum in the file; it is written with a good one.\n"
                     "Disk 1 side A\nDisk 1 side B\nDone.\n\n");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(gadget::sideAsFds(i), fdsSide(sides[i])) << i;
}

TEST_F(DiskWriteTest, TheStreamIsFollowedByFillerUntilTheDiskEnds) {
  gadget::DiskOptions longDisk;
  longDisk.sideBytes = 250000;
  gadget::insertBlankDisk(1, longDisk);
  writeFile(at("one.fds"), fdsFile({sideWithFiles({10})}, false));
  writeDisk(at("one.fds"));
  std::vector<std::string> log = requestLog();
  int stream = (2 * (3376 + 288 + 11 + 246) + 254) / 255;
  EXPECT_EQ(count(log, "W 12/257"), stream + 515);
  EXPECT_EQ(count(log, "S 10 01"), 1);

  // A disk of the usual length refuses the filler once it ends.
  SideSpec full = sideWithFiles(std::vector<int>(15, 4000));
  writeFile(at("full.fds"), fdsFile({full}, false));
  gadget::insertBlankDisk(1);
  gadget::clearRequests();
  std::string text = writeDisk(at("full.fds"));
  int fullStream = (2 * (3376 + 288 + 15 * (4001 + 246)) + 254) / 255;
  int written = count(requestLog(), "W 12/257");
  EXPECT_GT(written, fullStream);
  EXPECT_LT(written, fullStream + 515);
  EXPECT_EQ(text.substr(text.size() - 7), "Done.\n\n");
  EXPECT_EQ(gadget::sideAsFds(0), fdsSide(full));
}

// An image that lacks what its header says is written as far as it goes,
// and the log says what is missing first.
TEST_F(DiskWriteTest, WhatAnImageLacksIsSaidBeforeItIsWritten) {
  SideSpec spec = sideWithFiles({10});
  Bytes file = fdsFile({spec}, true);
  file[4] = 3;
  writeFile(at("short.fds"), file);
  std::string log = writeDisk(at("short.fds"));
  EXPECT_EQ(log.rfind("Writing " + at("short.fds") + "...\n" + at("short.fds") +
                          ": the header says 3 sides but the file holds 1; the 1 present is used.\nDisk 1 side A\n",
                      0),
            0u)
      << log;
  EXPECT_EQ(gadget::sideAsFds(0), fdsSide(spec));
}

TEST_F(DiskWriteTest, GameDoctorBinAndRawFilesWriteOneSideWithoutPrompt) {
  SideSpec spec = sideWithFiles({77, 5});
  writeFile(at("game.A"), gdSide(spec));
  EXPECT_EQ(writeDisk(at("game.A")), "Writing " + at("game.A") + "...\nDone.\n\n");
  EXPECT_EQ(gadget::sideAsFds(0), fdsSide(spec));

  // What a read saved as RAW and as BIN writes the same side again.
  gadget::selectSide(0);
  readDisk(at("side.raw"), 3);
  readDisk(at("side.bin"), 2);
  struct Row {
    const char* name;
    int filter;
    int side;
  } rows[] = {{"side.raw", 2, 1}, {"side.bin", 1, 2}};
  for (const Row& row : rows) {
    gadget::selectSide(row.side);
    std::string log = writeDisk(at(row.name), row.filter);
    EXPECT_EQ(log.substr(log.size() - 7), "Done.\n\n") << row.name;
    EXPECT_EQ(gadget::sideAsFds(row.side), fdsSide(spec)) << row.name;
  }
  EXPECT_TRUE(answers.messages.empty());
  EXPECT_EQ(answers.fileRequests.back().filterIndex, 2);  // remembered from the RAW write
}

TEST_F(DiskWriteTest, FailuresSayWhyAndEndWithFailed) {
  writeFile(at("text.txt"), Bytes(300, 'x'));
  writeFile(at("empty.bin"), Bytes(5000, 0));
  writeFile(at("game.fds"), fdsFile({sideWithFiles({1})}, true));
  struct Row {
    const char* what;
    std::string file;
    int filter;
    std::function<void()> fault;
    std::string log;
    std::string why;  // the status line's reason
  } rows[] = {
      {"not an image", at("text.txt"), 0, [] {},
       "Disk 1 side A\nNot an FDS file.\nFailed.\n\n", "Not an FDS file."},
      {"no side in a BIN file", at("empty.bin"), 1, [] {}, "Side start not found.\nFailed.\n\n",
       "Side start not found."},
      {"file cannot be read", at("missing.fds"), 3, [] {},
       "Can't read " + at("missing.fds") + "\nFailed.\n\n", "Can't read " + at("missing.fds") + "."},
      {"first report refused", at("game.fds"), 0,
       [] { gadget::failNth(gadget::RequestKind::Write, 0x12, 1); },
       "Disk 1 side A\nWrite error.\nFailed.\n\n", "Write error."},
      {"write-protected disk", at("game.fds"), 0,
       [] {
         gadget::DiskOptions protectedDisk;
         protectedDisk.writeProtected = true;
         gadget::insertBlankDisk(1, protectedDisk);
       },
       "Disk 1 side A\ndev_writeStart() failed\nFailed.\n\n", "dev_writeStart() failed."},
      {"refused inside the side's data", at("game.fds"), 0,
       [] {
         gadget::insertBlankDisk(1);
         gadget::failNth(gadget::RequestKind::Write, 0x12, 20);
       },
       "Disk 1 side A\nWrite error.\nFailed.\n\n", "Write error."},
      {"gadget gone inside the side's data", at("game.fds"), 0,
       [] {
         gadget::insertBlankDisk(1);
         gadget::unplugAfter(25);
       },
       "Disk 1 side A\nWrite error.\nFailed.\n\n", "Write error."},
      {"no gadget", at("game.fds"), 0, [] { gadget::unplug(); }, "dev_open() failed\nFailed.\n\n",
       "Device not found."},
  };
  for (const Row& row : rows) {
    row.fault();
    logBox()->clear();
    gadget::clearRequests();
    std::string log = writeDisk(row.file, row.filter);
    EXPECT_EQ(log, "Writing " + row.file + "...\n" + row.log) << row.what;
    EXPECT_EQ(statusLine(), row.file + " was not written: " + row.why) << row.what;
  }
}

TEST_F(DiskWriteTest, CancelAtTheNextDiskPromptEndsWithDone) {
  writeFile(at("game.fds"), fdsFile(threeSides(), true));
  answers.message = [](const MessageRequest&) { return Answer::Cancel; };
  std::string log = writeDisk(at("game.fds"));
  EXPECT_EQ(log, "Writing " + at("game.fds") + "...\nDisk 1 side A\nDone.\n\n");
  EXPECT_EQ(statusLine(), "Wrote 1 of 3 sides of " + at("game.fds") + " to the disk.");
  EXPECT_EQ(count(requestLog(), "S 10 01"), 1);
}

TEST_F(DiskWriteTest, TheBarIsRedWhileWritingAndTheControlsAreDisabled) {
  writeFile(at("game.fds"), fdsFile(threeSides(), true));
  QColor normal = bar()->palette().color(QPalette::Highlight);
  int prompts = 0;
  answers.message = [&](const MessageRequest&) {
    EXPECT_EQ(bar()->palette().color(QPalette::Highlight), QColor(255, 0, 0));
    EXPECT_FALSE(writeButton()->isEnabled());
    EXPECT_FALSE(tabControl()->isEnabled());
    EXPECT_GE(bar()->value(), 90);  // the side and its filler are through
    ++prompts;
    return Answer::Cancel;
  };
  writeDisk(at("game.fds"));
  EXPECT_EQ(prompts, 1);
  EXPECT_EQ(bar()->palette().color(QPalette::Highlight), normal);
  EXPECT_TRUE(writeButton()->isEnabled());
  EXPECT_EQ(bar()->value(), 0);
  const FileRequest& open = answers.fileRequests[0];
  EXPECT_FALSE(open.save);
  EXPECT_TRUE(open.mustExist);
  ASSERT_EQ(open.filters.size(), 4u);
  EXPECT_EQ(open.filters[0].name, "Disk image (*.FDS, *.QD, *.A,B,C..)");
  EXPECT_EQ(open.filters[0].patterns, "*.FDS;*.QD;*.?");
  EXPECT_EQ(open.filters[3].name, "All Files (*.*)");
}

}  // namespace

namespace {

class DriveProgressTest : public GadgetTest {};

TEST_F(DriveProgressTest, WritesReportEveryTenthReportAndReadsEveryTwentiethChunk) {
  ASSERT_TRUE(open());
  gadget::insertBlankDisk(1);
  std::vector<float> progress;
  Port port;
  port.tell = [&progress](const PortEvent& event) {
    if (const auto* p = std::get_if<Progress>(&event)) progress.push_back(p->fraction);
  };
  std::vector<uint8_t>& stream = writeBuffer();
  stream.assign(20000, 0xAA);
  ASSERT_TRUE(dev_writeStart(*connection, 10000, port));
  ASSERT_GE(progress.size(), 2u);
  EXPECT_FLOAT_EQ(progress[0], 0.0f);
  EXPECT_FLOAT_EQ(progress[1], 2550.0f / 139264.0f);

  gadget::insertDisk({fdsSide(sideWithFiles({10}))});
  progress.clear();
  std::string path = freshFolder("progress") + "/side.raw";
  dev_readStart(*connection, path, kFormatRaw, port);
  ASSERT_FALSE(progress.empty());
  EXPECT_FLOAT_EQ(progress[0], 5080.0f / 147456.0f);
}

}  // namespace

namespace {

// The engine's log where the layers below it log, the captured log; its
// questions answered as the page's dialogs are.
Port capturingPort(const std::function<Answer(const MessageRequest&)>& answer) {
  Port port;
  port.askMessage = answer;
  port.tell = [](const PortEvent& event) {
    if (const auto* line = std::get_if<LogLine>(&event)) capturedLog() += line->text;
  };
  return port;
}

// A two-side write over a disk that holds another game's full-length sides,
// cut at every request (near both ends, and a sample between) by one refused
// request, by a run of them longer than a retry waits, and by the gadget
// pulled out: a write that says it is done has put both sides on the disk
// whole with nothing of the old game after them; every other cut says it
// failed. One thread does it all: the suite is apart from the tests whose
// threads meet, which the test command runs again and under ThreadSanitizer.
class WriteCutTest : public DiskWriteTest {};

TEST_F(WriteCutTest, AWriteCutShortAnywhereNeverEndsWithDone) {
  Sides sides = {sideWithFiles({300, 20}, 0, 0), sideWithFiles({40}, 1, 0)};
  writeFile(at("two.fds"), fdsFile(sides, true));
  writeFile(at("two.qd"), qdFile(sides));
  const SideSpec full = sideWithFiles(std::vector<int>(15, 4000), 0, 0);
  const std::vector<Bytes> oldGame = {fdsSide(full), fdsSide(sideWithFiles(std::vector<int>(15, 4000), 1, 0))};
  for (const char* name : {"two.fds", "two.qd"}) {
    SCOPED_TRACE(name);
    gadget::unplugAfter(-1);  // the last cut of the image before may still be waiting
    gadget::plug();
    gadget::insertDisk(oldGame);
    ASSERT_TRUE(open());
    captureLog();
    gadget::clearRequests();
    ASSERT_TRUE(writeImageFile(*connection, at(name), kFormatFromContents, capturingPort(answers.message)));
    const int requestsOfAWrite = static_cast<int>(gadget::requests().size());
    ASSERT_GT(requestsOfAWrite, 400);
    // A QD image differs only until it is loaded: one kind of cut for it.
    const std::vector<Cut> cuts = std::string(name) == "two.qd" ? std::vector<Cut>{Cut::Refuse}
                                                                 : std::vector<Cut>{Cut::Refuse, Cut::Busy, Cut::Unplug};
    for (Cut cut : cuts) {
      int done = 0;
      int failed = 0;
      // Every run writes two sides and their filler to the disk's end: 50
      // cells a cut, the reports around each side's end tried exactly in
      // ARefusalFailsTheSideUnlessItIsTheDisksEnd.
      for (int k : cutPoints(requestsOfAWrite, 20261218, 50)) {
        gadget::plug();
        gadget::insertDisk(oldGame);
        ASSERT_TRUE(open());
        int seen = 0;
        armCut(cut, k, seen, nullptr);
        capturedLog().clear();
        const bool written =
            writeImageFile(*connection, at(name), kFormatFromContents, capturingPort(answers.message));
        disarmCut();
        if (!written) {
          ++failed;
          continue;
        }
        ++done;
        for (int side = 0; side < 2; ++side)
          ASSERT_EQ(gadget::sideAsFds(side), fdsSide(sides[side]))
              << cutName(cut) << " after request " << k << " left side " << side + 1
              << " not as written but the write said it was done:\n"
              << capturedLog();
      }
      EXPECT_GT(done, 0) << cutName(cut);
      EXPECT_GT(failed, 0) << cutName(cut);
    }
  }
}

}  // namespace

namespace {

// A refusal at the reports around the end of a side's data, over a disk
// that holds another game's full-length sides: while a report carries any
// of the side the write fails; a refused report of filler fails the side too
// (the old game's blocks after it may survive), and says so. Only the disk's
// own end, where every report after the refused one is refused as well,
// ends a side well.
TEST_F(DiskWriteTest, ARefusalFailsTheSideUnlessItIsTheDisksEnd) {
  Sides sides = {sideWithFiles({300, 20}, 0, 0), sideWithFiles({40}, 1, 0)};
  writeFile(at("two.fds"), fdsFile(sides, true));
  const Sides oldGame = {sideWithFiles(std::vector<int>(15, 4000), 0, 0), sideWithFiles(std::vector<int>(15, 4000), 1, 0)};
  // The first side's stream as the write makes it: its lead-in and track in
  // MFM cells, 255 bytes to a report.
  std::vector<uint8_t> track(kLeadInBytes + kWriteTrackSize, 0);
  Bytes firstSide = fdsSide(sides[0]);
  firstSide.resize(kDiskSideSize, 0);
  int used = fdsSideToTrack(track.data() + kLeadInBytes, firstSide.data(), kWriteTrackSize);
  ASSERT_GT(used, 0);
  const int dataReports = (trackToWriteStream(track.data(), kLeadInBytes + used) + 254) / 255;
  const std::string refusedFiller = "The gadget refused a report after the side's data";
  struct Row {
    const char* what;
    int refused;  // the nth report; 0 none
    int times;    // refused in a row
    bool done;
    const char* said;  // in the log
  } rows[] = {
      {"the report before the last data byte's", dataReports - 1, 1, false, "Write error."},
      {"the report with the last data byte", dataReports, 1, false, "Write error."},
      {"the first report of filler", dataReports + 1, 1, false, refusedFiller.c_str()},
      {"a report of filler further on", dataReports + 40, 1, false, refusedFiller.c_str()},
      {"filler refused as often as it is tried", dataReports + 1, kRequestTries, false, refusedFiller.c_str()},
      {"nothing refused: the disk's end", 0, 0, true, "Disk 1 side B"},
  };
  captureLog();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<Bytes> old = {fdsSide(oldGame[0]), fdsSide(oldGame[1])};
    gadget::insertDisk(old);
    ASSERT_TRUE(open());
    if (row.refused) gadget::failNth(gadget::RequestKind::Write, 0x12, row.refused, row.times);
    capturedLog().clear();
    bool written = writeImageFile(*connection, at("two.fds"), kFormatFromContents, capturingPort(answers.message));
    EXPECT_EQ(written, row.done) << capturedLog();
    EXPECT_NE(capturedLog().find(row.said), std::string::npos) << capturedLog();
    if (row.done) {
      EXPECT_EQ(gadget::sideAsFds(0), fdsSide(sides[0]));
      EXPECT_EQ(gadget::sideAsFds(1), fdsSide(sides[1]));
    }
  }
}

// A verify reads the whole side back: a block of the disk's old contents
// after the new side's last one fails it, named, though every block written
// came back as it was.
TEST_F(DiskWriteTest, AVerifyFailsOnAnOldBlockAfterTheSide) {
  Sides sides = {sideWithFiles({300, 20}, 0, 0)};
  writeFile(at("one.fds"), fdsFile(sides, true));
  gadget::insertDisk({fdsSide(sideWithFiles(std::vector<int>(15, 4000), 0, 0))});
  const gadget::DiskSideTrack oldSide = gadget::sideTrack(0);
  // An old file's header block well past the new side's data (some 4,500
  // bytes of lead-in and blocks), from the gap before it: the blocks after
  // the file count block alternate header and data.
  size_t header = 2;
  while (header < oldSide.blockStarts.size() && oldSide.blockStarts[header] < 8 * 9000) header += 2;
  ASSERT_LT(header, oldSide.blockStarts.size());
  const auto from = static_cast<std::ptrdiff_t>(oldSide.blockStarts[header] - 64);
  ASSERT_TRUE(open());
  // The filler went astray on its way to the disk: from there on the old
  // side is back by the time the filler's last reports (515 of them after
  // the side's few dozen) have gone.
  int reports = 0;
  gadget::setRequestHook([&](const gadget::Request& r) {
    if (r.kind != gadget::RequestKind::Write || ++reports < 500) return;
    std::vector<uint8_t>& bits = gadget::sideTrack(0).bits;
    std::copy(oldSide.bits.begin() + from, oldSide.bits.end(), bits.begin() + from);
  });
  captureLog();
  bool written = writeImageFile(*connection, at("one.fds"), kFormatFromContents, capturingPort(answers.message), true);
  gadget::setRequestHook(nullptr);
  EXPECT_FALSE(written) << capturedLog();
  EXPECT_NE(capturedLog().find("After the side's last block the disk still holds"), std::string::npos) << capturedLog();
  EXPECT_EQ(capturedLog().find("Verified."), std::string::npos) << capturedLog();
}

}  // namespace
