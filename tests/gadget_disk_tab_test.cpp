// The virtual drive as the Disk tab meets it: whole sides, and in folder mode
// the disk kept in a file with the helper that turns it.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iterator>

#include "disk/side.h"
#include "disk_page_fixture.h"
#include "wait.h"
#include "window/disk_page.h"
#include "window/gui_call.h"
#include "window/main_window.h"

namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class GadgetDiskTabTest : public DiskPageTest {
 protected:
  // The drive as "--virtual-gadget" sets it up, with this disk in its file.
  void folderMode(const std::vector<Bytes>& sides) {
    Bytes file(16, 0);
    const uint8_t head[] = {'F', 'D', 'S', 0x1A, static_cast<uint8_t>(sides.size())};
    std::copy(std::begin(head), std::end(head), file.begin());
    for (const Bytes& side : sides) file.insert(file.end(), side.begin(), side.end());
    writeFile(at("disk.fds"), file);
    gadget::setAutoTurn(true);
    std::string error;
    ASSERT_TRUE(gadget::keepDiskInFile(at("disk.fds"), error)) << error;
  }
  Bytes sideInFile(int side) {
    Bytes file = readFile(at("disk.fds"));
    size_t at = 16 + static_cast<size_t>(side) * kDiskSideSize;
    if (file.size() < at + kDiskSideSize) return {};
    return Bytes(file.begin() + at, file.begin() + at + kDiskSideSize);
  }
};

TEST_F(GadgetDiskTabTest, ReadNextGetsTheNextSideAndRetryTheSameOne) {
  SideSpec a = sideWithFiles({100}, 0, 0), b = sideWithFiles({200}, 1, 0);
  Bytes blank(kDiskSideSize, 0);
  struct Row {
    const char* what;
    std::vector<Bytes> disk;
    int readNext;  // times the user answers "Read next", then "Done"
    int retry;     // times the user answers "Retry", then "Stop"
    std::vector<SideSpec> saved;
    int reads;
    bool noSideLeft;  // after the last side a start found none: the read is whole
  } rows[] = {
      {"Retry reads the failed side again", {fdsSide(a), blank, fdsSide(b)}, 1, 1, {a}, 3, false},
      {"after the last side Read next finds no further side", {fdsSide(a), fdsSide(b)}, 3, 0, {a, b}, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove(at("game.fds"));
    logBox()->clear();
    folderMode(row.disk);
    int readNext = row.readNext, retry = row.retry;
    answers.choice = [&](const ChoiceRequest& request) {
      int& left = request.caption == "Next disk" ? readNext : retry;
      return left-- > 0 ? 1 : 0;
    };
    std::string log = readDisk(at("game.fds"), 0);
    EXPECT_EQ(readFile(at("game.fds")), fdsFile(row.saved, true)) << log;
    EXPECT_EQ(count(log, "Reading...\n"), row.reads) << log;
    EXPECT_EQ(count(log, "There is no further side on this disk.\n"), row.noSideLeft ? 1 : 0) << log;
    EXPECT_EQ(count(log, "dev_readStart() failed\n"), 0) << log;
    std::string end = row.noSideLeft ? "Done.\n\n" : "Stopped.\n\n";
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end) << log;
  }
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(GadgetDiskTabTest, StopIsThereOnlyWhileAReadOrWriteRunsAndEndsIt) {
  SideSpec a = sideWithFiles({100}, 0, 0), b = sideWithFiles({200}, 1, 0);
  ASSERT_NE(stopButton(), nullptr);
  EXPECT_TRUE(stopButton()->isHidden());
  // Stop pressed while the next side's question is up: the answer turns the
  // disk, yet nothing more is read or written.
  bool shownWhileRunning = false;
  auto pressStop = [&] {
    shownWhileRunning = !stopButton()->isHidden();
    gadget::selectSide(1);
    stopButton()->click();
  };
  gadget::insertDisk(fdsSides({a, b}));
  answers.choice = [&](const ChoiceRequest& request) {
    if (request.purpose != Purpose::NextSide) return 0;
    pressStop();
    return 1;
  };
  std::string log = readDisk(at("game.fds"), 0);
  EXPECT_TRUE(shownWhileRunning);
  EXPECT_TRUE(stopButton()->isHidden());
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({a}, true)) << log;
  EXPECT_EQ(count(log, "Reading...\n"), 1) << log;
  EXPECT_TRUE(endsWith(log, "Saved " + at("game.fds") + ".\n\nStopped.\n\n")) << log;
  EXPECT_EQ(statusLine(), "The read stopped after 1 side, saved in " + at("game.fds") + ".");

  shownWhileRunning = false;
  gadget::insertBlankDisk(2);
  writeFile(at("two.fds"), fdsFile({b, a}, true));
  answers.message = [&](const MessageRequest& request) {
    if (request.purpose == Purpose::NextSide) pressStop();
    return Answer::Ok;
  };
  logBox()->clear();
  gadget::clearRequests();
  log = writeDisk(at("two.fds"));
  EXPECT_TRUE(shownWhileRunning);
  EXPECT_EQ(log, "Writing " + at("two.fds") + "...\nDisk 1 side B\nStopped.\n\n");
  EXPECT_EQ(statusLine(), "The write stopped. Wrote 1 of 2 sides of " + at("two.fds") + " to the disk.");
  EXPECT_EQ(gadget::sideAsFds(0), fdsSide(b));
  EXPECT_EQ(gadget::sideAsFds(1), Bytes(kDiskSideSize, 0)) << "the second side was not started";
}

// The read's next question comes while "Stop and quit?" is up: it waits, and
// comes up after a No; a Yes withdraws it and the read ends with what it has.
TEST_F(GadgetDiskTabTest, TheCloseQuestionHoldsTheReadsNextQuestion) {
  SideSpec a = sideWithFiles({100}, 0, 0), b = sideWithFiles({200}, 1, 0);
  struct Row {
    Answer answer;
    size_t nextQuestions;  // the read's questions shown
    bool windowStays;
  } rows[] = {{Answer::No, 1, true}, {Answer::Yes, 0, false}};  // the Yes closes the window: last
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer == Answer::Yes ? "Yes" : "No");
    std::filesystem::remove(at("game.fds"));
    answers.choices.clear();
    gadget::insertDisk(fdsSides({a, b}));
    // The read holds at its first request until the close question is up.
    std::atomic<bool> asking{false}, holding{false};
    gadget::setRequestHook([&](const gadget::Request&) {
      if (asking) return;
      holding = true;
      waitUntil([&] { return asking.load(); });
    });
    bool heldBack = false;
    answers.choice = [](const ChoiceRequest&) { return 0; };
    answers.message = [&](const MessageRequest& request) {
      if (request.text != "A disk is being read. Stop and quit?") return Answer::Ok;
      asking = true;
      heldBack = pumpUntil([] { return guiQuestionsWaiting(); }) && answers.choices.empty();
      return row.answer;
    };
    answers.files.push_back({true, at("game.fds"), 0});
    // The last read's end reaches the buttons through the page's queue.
    ASSERT_TRUE(pumpUntil([this] { return readButton()->isEnabled(); }));
    readButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return holding.load(); }));
    mainWindow()->close();
    EXPECT_TRUE(pumpUntil([&] { return !diskOperationRunning() && (row.windowStays || !mainWindow()); }));
    gadget::setRequestHook(nullptr);
    EXPECT_TRUE(heldBack);
    EXPECT_EQ(answers.choices.size(), row.nextQuestions);
    EXPECT_EQ(mainWindow() != nullptr, row.windowStays);
    EXPECT_EQ(readFile(at("game.fds")), fdsFile({a}, true));
  }
}

// A write that ends while "Stop and quit?" is up takes the question with it:
// the Yes pressed afterwards does not close the window, the next close does,
// without a question.
TEST_F(GadgetDiskTabTest, TheCloseQuestionGoesWhenTheWorkEnds) {
  SideSpec a = sideWithFiles({100}, 0, 0);
  writeFile(at("one.fds"), fdsFile({a}, true));
  gadget::insertBlankDisk(1);
  std::atomic<bool> asking{false}, holding{false};
  gadget::setRequestHook([&](const gadget::Request&) {
    if (asking) return;
    holding = true;
    waitUntil([&] { return asking.load(); });
  });
  int closeQuestions = 0;
  answers.message = [&](const MessageRequest& request) {
    if (request.text != "A disk is being written. Stop and quit?") return Answer::Ok;
    ++closeQuestions;
    asking = true;
    EXPECT_TRUE(pumpUntil([] { return !diskOperationRunning(); }));
    return Answer::Yes;
  };
  answers.files.push_back({true, at("one.fds"), 0});
  ASSERT_TRUE(pumpUntil([this] { return writeButton()->isEnabled(); }));
  writeButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return holding.load(); }));
  mainWindow()->close();
  gadget::setRequestHook(nullptr);
  EXPECT_EQ(closeQuestions, 1);
  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_EQ(gadget::sideAsFds(0), fdsSide(a));
  EXPECT_TRUE(pumpUntil([this] { return logBox()->toPlainText().endsWith("Done.\n\n"); }))
      << logBox()->toPlainText().toStdString();
  mainWindow()->close();
  EXPECT_TRUE(pumpUntil([] { return mainWindow() == nullptr; }));
  EXPECT_EQ(closeQuestions, 1);
}

TEST_F(GadgetDiskTabTest, WrittenSidesTurnOnAndAreKeptAtOnce) {
  SideSpec one = sideWithFiles({10}, 0, 0), two = sideWithFiles({20}, 1, 0),
           three = sideWithFiles({30}, 0, 1);
  folderMode({Bytes(kDiskSideSize, 0), Bytes(kDiskSideSize, 0)});
  // A single short side: the write ends with filler that the disk never
  // refuses, and nothing follows it, yet the file holds the side.
  writeFile(at("game.A"), gdSide(one));
  EXPECT_EQ(writeDisk(at("game.A")), "Writing " + at("game.A") + "...\nDone.\n\n");
  EXPECT_EQ(sideInFile(0), fdsSide(one));
  EXPECT_EQ(sideInFile(1), Bytes(kDiskSideSize, 0));

  // Three sides onto the two of the disk: the next-side question gets the second
  // side, then no side at all.
  writeFile(at("three.fds"), fdsFile({three, two, one}, true));
  std::string log = writeDisk(at("three.fds"));
  std::string expected = "Writing " + at("three.fds") + "...\nDisk 2 side A\nDisk 1 side B\nDisk 1 side A\ndev_writeStart() failed\n";
  EXPECT_EQ(log.substr(log.find("Writing " + at("three.fds")), expected.size()), expected);
  EXPECT_EQ(sideInFile(0), fdsSide(three));
  EXPECT_EQ(sideInFile(1), fdsSide(two));
}

TEST_F(GadgetDiskTabTest, TheLongestGameDoctorSideIsWrittenAndReadBackWhole) {
  // Three files fill the write's track to its last byte, and the side still
  // fits the reader's buffer.
  int lastSize = kWriteTrackSize - 288 - 3 * 247 - 2 * 30000;
  SideSpec longest = sideWithFiles({30000, 30000, lastSize});
  gadget::insertBlankDisk(1);
  writeFile(at("long.A"), gdSide(longest));
  EXPECT_EQ(writeDisk(at("long.A")), "Writing " + at("long.A") + "...\nDone.\n\n");
  std::string log = readDisk(at("back.A"), 1);
  EXPECT_EQ(readFile(at("back.A")), gdSide(longest)) << log;
}

}  // namespace
