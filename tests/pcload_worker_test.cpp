// The PC Load worker against the virtual gadget's console: images of every
// kind served, sides changed by the user and by the worker, saves stored.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "device/request_retry.h"
#include "gadget/gadget.h"
#include "pcload_fixture.h"
#include "wait.h"

namespace {


// A worker thread serves disk sides to a scripted console while the test posts opens, steps and
// toggles to it. What happens is read back from two records: the gadget's events, such as "W 22"
// for a chunk and "S 20" for the disk put in or out, and the displays, statuses, progress and log
// kept in record under its lock. Since the worker runs on its own, the tests wait for a count of
// displays, console steps or handled passes before they compare or post what depends on it. A
// script is set before the worker starts.
class PcLoadWorkerTest : public PcLoadTest {
 protected:
  // GAME.A and GAME.B, two sides of one game, and GAME.S, its save side.
  SideSpec writeGameDoctorSet() {
    SideSpec s = sideWithFiles({16}, 0);
    // The maker is the byte at offset 15 of a side, by which the tests below tell the save side
    // from the others.
    s.maker = 'S';
    writeFile(at("GAME.A"), gdSide(sideWithFiles({64}, 0)));
    writeFile(at("GAME.B"), gdSide(sideWithFiles({32}, 1)));
    writeFile(at("GAME.S"), gdSide(s));
    return s;
  }

  // The side text and path of every display so far.
  std::vector<std::string> shownSides() {
    // The display shown before any image is opened has neither text nor path, so its entry is a
    // single space.
    std::vector<std::string> shown;
    for (size_t i = 0; i < displayCount(); ++i) shown.push_back(display(i).sideText + " " + display(i).path);
    return shown;
  }
};

// Searched from the end, so an earlier report cannot hide the current state: "S 20 01" is a disk
// put in, "S 20 00" one taken out. The result is empty when nothing was reported yet.
std::string lastInsertReport(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->rfind("S 20", 0) == 0) return *it;
  return "";
}

TEST_F(PcLoadWorkerTest, ImagesOfOneSideOrNoneCannotBeStepped) {
  writeFile(at("one.fds"), fdsFile({sideWithFiles({10})}, true));
  writeFile(at("notes.txt"), Bytes(4000, 'x'));
  startWorker();
  ASSERT_TRUE(waitDisplays(1));
  size_t before = displayCount();
  open(at("one.fds"));
  step(1);
  step(-1);
  toggle();
  // Four commands but two displays: the open's and the toggle's. A step that showed anything would
  // take the place at before + 1, where the toggle's display is expected.
  ASSERT_TRUE(waitDisplays(before + 2));
  EmuDisplay opened = display(before);
  EXPECT_EQ(opened.sideText, "Side 1 / 1");
  EXPECT_EQ(opened.path, at("one.fds"));
  EXPECT_FALSE(opened.stepEnabled);
  EXPECT_TRUE(opened.insertEnabled);
  EXPECT_TRUE(opened.inserted);
  // The steps showed nothing: the next display is the toggle's.
  EmuDisplay toggled = display(before + 1);
  EXPECT_EQ(toggled.sideText, "Side 1 / 1");
  EXPECT_FALSE(toggled.inserted);
  ASSERT_TRUE(waitEvents([](const std::vector<std::string>& lines) { return lastInsertReport(lines) == "S 20 00"; }));
  // What is not an image is refused and the disk stays: the next display is
  // the toggle's, of the same disk.
  open(at("notes.txt"));
  toggle();
  ASSERT_TRUE(waitDisplays(before + 3));
  EmuDisplay again = display(before + 2);
  EXPECT_EQ(again.path, at("one.fds"));
  EXPECT_TRUE(again.inserted);
  EXPECT_NE(logText().find(at("notes.txt") + " is not a disk image"), std::string::npos) << logText();
  ASSERT_TRUE(waitEvents([](const std::vector<std::string>& lines) { return lastInsertReport(lines) == "S 20 01"; }));
  // Counted again after the last insert report, so that a late display from the refused open would
  // be noticed.
  EXPECT_EQ(displayCount(), before + 3);
}

TEST_F(PcLoadWorkerTest, FdsSidesAreServedAndSavedAtTheirPlaceInTheFile) {
  SideSpec first = sideWithFiles({100, 300}, 0);
  SideSpec second = sideWithFiles({200, 50}, 1);
  Bytes saved = bytesOf(200, 0x31);
  for (bool header : {true, false}) {
    SCOPED_TRACE(header ? "with header" : "without header");
    std::string path = at(header ? "game.fds" : "bare.fds");
    Bytes original = fdsFile({first, second}, header);
    writeFile(path, original);
    // The console boots from the first side, then asks for side number 1 and saves to file 0 of
    // it. It gets that side when the test steps, so the save has to land in the second half of the
    // image.
    gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleAskSide(1), gadget::consoleSave(0, saved)});
    startWorker();
    open(path);
    ASSERT_TRUE(waitConsoleSteps(1));
    EXPECT_EQ(gadget::consoleSeenSide(), fdsSide(first));
    step(1);
    Bytes expected = fdsFile({first, withFileData(second, 0, saved)}, header);
    ASSERT_TRUE(waitUntil([&] { return readFile(path) == expected; })) << logText();
    EXPECT_EQ(gadget::consoleSeenSide(), fdsSide(second));
    EXPECT_EQ(readFile(path + ".bak"), original);
    EXPECT_EQ(logText(), "The original is kept in " + path + ".bak\n");
    // The next round starts another worker and compares the whole log again, so this worker has to
    // be gone and its lines cleared.
    ASSERT_TRUE(stopWorker());
    {
      std::lock_guard<std::mutex> guard(record->lock);
      record->log.clear();
    }
  }
}

TEST_F(PcLoadWorkerTest, AGameDoctorSetMovesOnFromItsSaveSideOnlyAfterTheFirstPass) {
  SideSpec s = writeGameDoctorSet();
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleAskSide(0), gadget::consoleEjectInsert(),
                            gadget::consoleBoot()});
  startWorker();
  // Chosen by its second side: the letters still start at "A", after "S".
  open(at("GAME.B"));
  ASSERT_TRUE(waitConsoleSteps(2));
  // After pass 1 the worker goes from "S" to "A", and after pass 2 it wraps back to "S". Without
  // this wait the toggle could reach the worker while "A" is still in.
  ASSERT_TRUE(waitPassHandled(2));
  toggle();
  // Two steps back in a set of two sides end on the side they began from. The expected list has no
  // display for it: the last two entries are the toggles'.
  step(-2);
  toggle();
  ASSERT_TRUE(waitConsoleSteps(4));
  ASSERT_TRUE(waitPassHandled(3));
  EXPECT_EQ(gadget::consoleSeenSide()[15], 'S');
  std::vector<std::string> shown = shownSides();
  std::string dir = folder + "/GAME.";
  EXPECT_THAT(shown, testing::ElementsAre(" ", "Side 1 / 2 " + dir + "S", "Side 2 / 2 " + dir + "A",
                                          "Side 1 / 2 " + dir + "S", "Side 1 / 2 " + dir + "S",
                                          "Side 1 / 2 " + dir + "S"))
      << "counted from the chosen file: GAME.B and GAME.S";
}

TEST_F(PcLoadWorkerTest, AGameDoctorSetServesItsSidesInTurn) {
  SideSpec s = writeGameDoctorSet();
  // Side number 1 is GAME.B. After booting from GAME.S the console is given GAME.A, which is not
  // the one it asked for, and then GAME.B, which makes three passes before it waits for the eject.
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleAskSide(1), gadget::consoleEjectInsert(),
                            gadget::consoleBoot()});
  startWorker();
  open(at("GAME.A"));
  ASSERT_TRUE(waitConsoleSteps(2));
  ASSERT_TRUE(waitPassHandled(3));
  // From the last side the worker wraps to the save side; back on it later,
  // it stays there.
  toggle();
  toggle();
  ASSERT_TRUE(waitConsoleSteps(4));
  ASSERT_TRUE(waitPassHandled(4));
  std::vector<std::string> shown = shownSides();
  std::string dir = folder + "/GAME.";
  // The seven entries are the empty display, the open, one move after each of the first three
  // passes, and the two toggles. The fourth pass adds none, which shows that the worker stays on
  // the save side.
  EXPECT_THAT(shown, testing::ElementsAre(" ", "Side 1 / 3 " + dir + "S", "Side 2 / 3 " + dir + "A",
                                          "Side 3 / 3 " + dir + "B", "Side 1 / 3 " + dir + "S",
                                          "Side 1 / 3 " + dir + "S", "Side 1 / 3 " + dir + "S"));
  EXPECT_EQ(gadget::consoleSeenSide(), fdsSide(s));
}

TEST_F(PcLoadWorkerTest, WithoutASaveSideTheSaverIsServedUntilTheFirstSaveCreatesIt) {
  SideSpec a = sideWithFiles({64}, 0);
  a.game = "ZELD";
  SideSpec b = sideWithFiles({32}, 1);
  writeFile(at("GAME.A"), gdSide(a));
  writeFile(at("GAME.B"), gdSide(b));
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleEjectInsert(), gadget::consoleSave()});
  startWorker();
  // The second argument asks for the saver. With no GAME.S on disk it is counted as side 1 ahead
  // of GAME.A and GAME.B, hence three sides for two files.
  open(at("GAME.A"), true);
  ASSERT_TRUE(waitConsoleSteps(1));
  ASSERT_TRUE(waitPassHandled(1));
  Bytes seen = gadget::consoleSeenSide();
  EXPECT_EQ(seen[15], 'S');
  // The saver carries the game name given to GAME.A above, at offsets 16 to 19.
  EXPECT_EQ(std::string(seen.begin() + 16, seen.begin() + 20), "ZELD");
  EXPECT_EQ(display(displayCount() - 1).sideText, "Side 2 / 3");
  toggle();
  // The worker moved on to side 2 after the first pass, so one step back, made while the disk is
  // out, puts the saver in again for the console's save.
  step(-1);
  toggle();
  // Read once it opens: on Windows a file may refuse readers for a moment
  // while the save that makes it is being put in place.
  Bytes created;
  ASSERT_TRUE(waitUntil([&] {
    created = readFile(at("GAME.S"));
    return !created.empty();
  })) << logText();
  ASSERT_GT(created.size(), 100u);
  // In this format the side's first block starts 3 bytes into the file, so offset 15 of the side
  // is byte 18 here.
  EXPECT_EQ(Bytes(created.begin() + 3, created.begin() + 6), (Bytes{0x01, '*', 'N'}));
  EXPECT_EQ(created[3 + 15], 'S');
  // There was no file before this save, so there is no original to keep.
  EXPECT_FALSE(std::filesystem::exists(at("GAME.S.bak")));
  // Now part of the set, without the option.
  size_t before = displayCount();
  open(at("GAME.A"));
  ASSERT_TRUE(waitDisplays(before + 1));
  EXPECT_EQ(display(before).sideText, "Side 1 / 3");
  EXPECT_EQ(display(before).path, at("GAME.S"));
}

TEST_F(PcLoadWorkerTest, WithoutTheSaverASetWrapsFromItsLastSide) {
  writeFile(at("GAME.A"), gdSide(sideWithFiles({64}, 0)));
  writeFile(at("GAME.B"), gdSide(sideWithFiles({32}, 1)));
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleAskSide(0)});
  startWorker();
  open(at("GAME.A"));
  ASSERT_TRUE(waitConsoleSteps(2));
  ASSERT_TRUE(waitPassHandled(3));
  std::vector<std::string> shown;
  for (size_t i = 0; i < displayCount(); ++i) shown.push_back(display(i).sideText);
  // Pass 1 boots from side 1, pass 2 reads side 2, which is not the side asked for, and pass 3
  // finds it on side 1. A move follows each of the three, so the list ends on side 2.
  EXPECT_THAT(shown, testing::ElementsAre("", "Side 1 / 2", "Side 2 / 2", "Side 1 / 2", "Side 2 / 2"));
  EXPECT_EQ(gadget::consolePasses(), 3);
}

TEST_F(PcLoadWorkerTest, APassLongerThanTheSideRepeatsItsLastChunk) {
  SideSpec side = sideWithFiles({100, 100});
  // The side announces three files but holds two, so the console reads on for the missing one
  // until the adapter takes no more chunks.
  side.announcedFiles = 3;
  writeFile(at("long.fds"), fdsFile({side}, false));
  gadget::setConsoleScript({gadget::consoleBoot()});
  std::vector<Bytes> chunks;
  startWorker();
  open(at("long.fds"));
  ASSERT_TRUE(waitPassHandled(1));
  EXPECT_EQ(countEvents("W 22"), gadget::kAdapterDiskChunks);
  EXPECT_EQ(countEvents("W 22 refused"), 1);
  EXPECT_EQ(gadget::consoleSeenChunks(), gadget::kAdapterDiskChunks);
  // All the chunks were taken, yet the side does not count as read whole, because the third file
  // never came.
  EXPECT_FALSE(gadget::consoleSeenWhole());
  std::lock_guard<std::mutex> guard(record->lock);
  std::vector<float> progress = record->progress;
  ASSERT_FALSE(progress.empty());
  // Read past the side's end, the pass has filled the bar, which holds it.
  EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), 1.0f);
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_EQ(record->passesEnded, 1);
}

TEST_F(PcLoadWorkerTest, TheStatusFollowsTheAdapterAndEachPassIsMeasuredAgainstItsSide) {
  writeFile(at("game.fds"), fdsFile({sideWithFiles({20000, 20000})}, true));
  gadget::setConsoleScript({gadget::consoleBoot()});
  startWorker();
  open(at("game.fds"));
  ASSERT_TRUE(waitPassHandled(1));
  toggle();
  ASSERT_TRUE(waitRecord([](const EmuRecord& r) { return r.displays.size() >= 3; }));
  std::lock_guard<std::mutex> guard(record->lock);
  EXPECT_THAT(record->statuses,
              testing::ElementsAre("Connect FDS RAM adapter to load disks from PC.",
                                   "Side 1 / 1 inserted; waiting for the RAM adapter.",
                                   "Serving Side 1 / 1 to the RAM adapter.", "Side 1 / 1 ejected."));
  // The bar starts anew with each showing of the disk: the empty one, the
  // side put in, the side taken out. Between the last two, every chunk the
  // adapter took moved it on, and the pass that read the whole side ended
  // with it full but for the side's last gap.
  std::vector<float> progress = record->progress;
  // The search begins at the third entry because the first two are the zeros of the empty display
  // and of the side put in. The next zero is the toggle's, and the entries between them belong to
  // the pass.
  auto reset = std::find(progress.begin() + 2, progress.end(), 0.0f);
  std::vector<float> pass(progress.begin() + 2, reset);
  ASSERT_EQ(static_cast<int>(pass.size()), countEvents("W 22"));
  EXPECT_TRUE(std::is_sorted(pass.begin(), pass.end()));
  EXPECT_GT(pass.front(), 0.0f);
  EXPECT_LT(pass.front(), 0.01f);
  EXPECT_GT(pass.back(), 0.99f);
  EXPECT_LE(pass.back(), 1.0f);
  EXPECT_EQ(record->passesEnded, 1);
}

TEST_F(PcLoadWorkerTest, ACommandDuringAPassEndsItAtOnce) {
  writeFile(at("game.fds"), fdsFile({sideWithFiles({20000, 20000})}, true));
  gadget::setConsoleScript({gadget::consoleBoot()});
  int chunks = 0;
  gadgetEvents->setOnEvent([&](const std::string& line, int) {
    // Posted from within the event of the tenth chunk, the toggle is already queued when the
    // worker comes to the eleventh. The exact counts below depend on this.
    if (line == "W 22" && ++chunks == 10) postEmuCommand(worker->queue, toggleCommand());
  });
  startWorker();
  open(at("game.fds"));
  // The search starts at the first chunk, since an "S 20 00" from before the pass must not count.
  // The result points into the vector passed in, and is its end when there is no chunk or no later
  // ejection.
  auto ejectedAfterAPass = [](const std::vector<std::string>& lines) {
    auto chunk = std::find(lines.begin(), lines.end(), "W 22");
    return std::find(chunk, lines.end(), "S 20 00");
  };
  ASSERT_TRUE(waitEvents([&](const std::vector<std::string>& lines) {
    return ejectedAfterAPass(lines) != lines.end();
  }));
  // Stopped before the events are copied, the worker can add no chunk after the count. The copy is
  // kept in a variable because the iterator has to belong to the same vector as the ends it is
  // counted with.
  ASSERT_TRUE(stopWorker());
  const std::vector<std::string> lines = events();
  auto ejected = ejectedAfterAPass(lines);
  EXPECT_EQ(std::count(lines.begin(), ejected, "W 22"), 10);
  EXPECT_EQ(std::count(ejected, lines.end(), "W 22"), 0);
  std::lock_guard<std::mutex> guard(record->lock);
  ASSERT_GE(record->displays.size(), 3u);
  EmuDisplay toggled = record->displays[2];
  EXPECT_FALSE(toggled.inserted);
  EXPECT_EQ(toggled.sideText, "Side 1 / 1");
}

TEST_F(PcLoadWorkerTest, AQuitDuringTheFlashBackupEndsItBeforeTheNextRead) {
  gadget::Config config;
  config.chip = gadget::chipPageErasable();
  startGadget(config);
  gadget::setRecordRequests(false);
  auto events = gadgetEvents;
  // The hook notes the first five bytes of each request in place of the usual recording, which is
  // off, so countEvents finds those lines. The quit is posted at the first flash read of the
  // backup.
  gadget::setRequestHook([events](const gadget::Request& r) {
    std::lock_guard<std::mutex> guard(events->lock);
    std::string line = hexBytes(r.data.data(), std::min<size_t>(r.data.size(), 5));
    events->lines.push_back(line);
    if (line == "04 04 FF 03 03" && std::count(events->lines.begin(), events->lines.end(), line) == 1)
      postEmuCommand(publishedEmuWorker()->queue, quitCommand());
  });
  startWorker();
  ASSERT_TRUE(waitForEmuWorker(worker, kWaitLimit));
  worker.reset();
  // One read and no second: the worker saw the quit between the two. The single display shows that
  // it never went on to serve a disk.
  EXPECT_EQ(countEvents("04 04 FF 03 03"), 1);
  EXPECT_EQ(countEvents("20 00"), 1);
  std::lock_guard<std::mutex> guard(record->lock);
  EXPECT_TRUE(record->ended);
  EXPECT_EQ(record->displays.size(), 1u);
}

TEST_F(PcLoadWorkerTest, AFailedStateReadEndsTheWorker) {
  writeFile(at("game.fds"), fdsFile({sideWithFiles({10})}, true));
  startWorker();
  ASSERT_TRUE(waitDisplays(1));
  gadget::failNth(gadget::RequestKind::GetFeature, 0x21, 1, kRequestTries);  // a poll is asked again: refused at every try
  open(at("game.fds"));
  ASSERT_TRUE(waitForEmuWorker(worker, kWaitLimit));
  worker.reset();
  EXPECT_EQ(logText(), "emuReadState() failed\n");
  // Even when it ends by a failure, the worker leaves the disk reported as out and is no longer
  // published.
  EXPECT_EQ(lastInsertReport(events()), "S 20 00");
  EXPECT_EQ(publishedEmuWorker(), nullptr);
  std::lock_guard<std::mutex> guard(record->lock);
  EXPECT_TRUE(record->ended);
}

TEST_F(PcLoadWorkerTest, PathsReachTheWorkerWhole) {
  writeFile(at("a.fds"), fdsFile({sideWithFiles({10})}, true));
  writeFile(at("b.fds"), fdsFile({sideWithFiles({10}), sideWithFiles({10}, 1)}, true));
  // The most the page lets through, in characters that take more bytes in UTF-8.
  std::string longest = pathOfUnits(folder, 259, "x.fds");
  writeFile(longest, fdsFile({sideWithFiles({10})}, true));
  startWorker();
  ASSERT_TRUE(waitDisplays(1));
  // Two opens before the worker takes either: each arrives whole, the second last.
  open(at("a.fds"));
  open(at("b.fds"));
  ASSERT_TRUE(waitDisplays(3));
  EXPECT_EQ(display(1).path, at("a.fds"));
  EXPECT_EQ(display(2).path, at("b.fds"));
  EXPECT_EQ(display(2).sideText, "Side 1 / 2");
  open(longest);
  ASSERT_TRUE(waitDisplays(4));
  EXPECT_EQ(display(3).path, longest);
  EXPECT_EQ(display(3).sideText, "Side 1 / 1");
  EXPECT_EQ(logText(), "");
}

}  // namespace
