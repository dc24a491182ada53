// What a read saves: never a broken file, never the user's old file lost
// to a read that did not finish, and the window closed under a running
// operation.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <filesystem>

#include "disk_page_fixture.h"
#include "file_size_limit.h"
#include "wait.h"
#include "window/disk_page.h"
#include "window/main_window.h"


namespace {

using Sides = std::vector<SideSpec>;

// Only the tests of a full disk use it, and only where a file size limit can stand for one.
[[maybe_unused]] bool contains(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}
bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class DiskSaveTest : public DiskPageTest {};

TEST_F(DiskSaveTest, TheOldFileStaysUntilTheNewReadIsWhole) {
  Bytes old = {'F', 'D', 'S', 0x1A, 9, 0, 0, 0};
  writeFile(at("keep.fds"), old);
  Sides sides = {sideWithFiles({100}, 0, 0), sideWithFiles({200}, 1, 0)};
  gadget::insertDisk(fdsSides(sides));
  answers.message = [](const MessageRequest&) { return Answer::Yes; };
  bool checked = false;
  answers.choice = [&](const ChoiceRequest& request) {
    if (request.caption != "Next disk" || ++sidesRead >= 2) return 0;
    // One side is read, the next is to come: the old file is still whole.
    EXPECT_EQ(readFile(at("keep.fds")), old);
    checked = true;
    gadget::selectSide(sidesRead);
    return 1;
  };
  std::string log = readDisk(at("keep.fds"), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(readFile(at("keep.fds")), fdsFile(sides, true)) << log;
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(DiskSaveTest, AFolderThatTakesNoFileFailsBeforeTheDriveStarts) {
  gadget::insertDisk({fdsSide(sideWithFiles({1}))});
  writeFile(at("plain"), {1});
  struct Row {
    const char* what;
    std::string path;
    int filter;
  } rows[] = {
      {"no such folder", at("missing/game.fds"), 0},
      {"a file on the way", at("plain/game.fds"), 0},
      {"Game Doctor", at("missing/game.fds"), 1},
      {"RAW", at("missing/game.raw"), 3},
  };
  for (const Row& row : rows) {
    logBox()->clear();
    gadget::clearRequests();
    std::string log = readDisk(row.path, row.filter);
    EXPECT_EQ(log.rfind("Can't write to " + row.path + "\n", 0), 0u) << row.what << ": " << log;
    EXPECT_TRUE(endsWith(log, "Failed.\n\n")) << row.what << ": " << log;
    for (const std::string& request : requestLog()) EXPECT_NE(request.rfind("S 10", 0), 0u) << row.what;
  }
}

#ifdef LORIKEET_FILE_SIZE_LIMIT
TEST_F(DiskSaveTest, ASaveThatCannotBeWrittenWholeLeavesTheOldFileAndSaysWhy) {
  SideSpec big = sideWithFiles({5000});
  SideSpec small = sideWithFiles({1500});
  struct Row {
    const char* what;
    std::string name;
    int filter;
    Sides sides;
    rlim_t limit;
  } rows[] = {
      // The second side does not fit: the file would claim two sides.
      {"FDS", "game.fds", 0, {big, big}, 100000},
      // Written in one go, refused at once.
      {"Game Doctor write", "game.A", 1, {big}, 3000},
      // Small enough to wait in the buffer: the close finds the disk full.
      {"Game Doctor close", "game.A", 1, {small}, 1000},
      {"RAW", "game.raw", 3, {big}, 3000},
  };
  answers.message = [](const MessageRequest&) { return Answer::Yes; };
  for (const Row& row : rows) {
    Bytes old = {'o', 'l', 'd'};
    writeFile(at(row.name), old);
    gadget::insertDisk(fdsSides(row.sides));
    readNextSidesThenDone(static_cast<int>(row.sides.size()));
    logBox()->clear();
    std::string log;
    {
      FileSizeLimit limit(row.limit);
      log = readDisk(at(row.name), row.filter);
    }
    EXPECT_EQ(readFile(at(row.name)), old) << row.what;
    EXPECT_TRUE(contains(log, "Can't write to ")) << row.what << ": " << log;
    EXPECT_TRUE(contains(log, "File too large.\n")) << row.what << ": " << log;
    EXPECT_FALSE(contains(log, "Saved ")) << row.what << ": " << log;
    EXPECT_TRUE(endsWith(log, "Failed.\n\n")) << row.what << ": " << log;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << row.what;
    std::filesystem::remove(at(row.name));
  }
}
#endif

TEST_F(DiskSaveTest, ClosingTheWindowWhileTheWorkerWaitsForADialog) {
  Sides sides = {sideWithFiles({100}, 0, 0), sideWithFiles({200}, 1, 0)};
  gadget::insertDisk(fdsSides(sides));
  // The window closes while the worker waits for the "Next disk" answer.
  answers.choice = [](const ChoiceRequest&) {
    closeMainWindow();
    return 0;
  };
  answers.files.push_back({true, at("game.fds"), 0});
  readButton()->click();
  EXPECT_TRUE(pumpUntil([] { return !diskOperationRunning(); })) << "the worker did not end";
  EXPECT_EQ(mainWindow(), nullptr);
  // What was read before the window closed is saved whole.
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({sides[0]}, true));
}

TEST_F(DiskSaveTest, ClosingTheWindowWhileBusyAsksFirst) {
  Sides sides = {sideWithFiles({100}, 0, 0), sideWithFiles({200}, 1, 0)};
  gadget::insertDisk(fdsSides(sides));
  Answer quit = Answer::No;
  std::vector<std::string> questions;
  answers.message = [&](const MessageRequest& request) {
    questions.push_back(request.text);
    return quit;
  };
  QPointer<QWidget> window = mainWindow();
  answers.choice = [&](const ChoiceRequest&) {
    // No: the window stays and the read goes on.
    window->close();
    EXPECT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    // Yes: the read stops and the window goes.
    quit = Answer::Yes;
    window->close();
    return 1;
  };
  answers.files.push_back({true, at("game.fds"), 0});
  readButton()->click();
  EXPECT_TRUE(pumpUntil([&] { return !diskOperationRunning() && window.isNull(); }))
      << "the window or the worker is still there";
  EXPECT_EQ(questions, std::vector<std::string>(2, "A disk is being read. Stop and quit?"));
  EXPECT_EQ(readFile(at("game.fds")), fdsFile({sides[0]}, true));
}

}  // namespace
