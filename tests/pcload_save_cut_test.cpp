// A game's save cut short at every request it makes of the gadget, by an
// unplug, by the program ending there and by refused requests: the image is afterwards either as
// it was or holds the whole new side, and a cut save never says it stored.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cut_points.h"
#include "gadget/gadget.h"
#include "pcload_fixture.h"

namespace {

// The image an FDS file or a QD file (the parameter true): a QD file takes
// the side back in its own form.
class PcLoadSaveCutTest : public PcLoadTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    PcLoadTest::SetUp();
    path = at(GetParam() ? "game.qd" : "game.fds");  // the folder is the test's own only from here
    ASSERT_TRUE(GadgetTest::open());
    emu->port = recordingPort(record, emu);
    writeFile(path, original);
    emuOpen(*emu, path, false);
    emuStep(*emu, 1);
    ASSERT_TRUE(loadDisk(*emu));
  }
  // The game's pages back in the gadget's flash and its map, the image as it
  // was, no backup: every run starts from the same place.
  void stage() {
    emu->unsaved = EmuUnsaved{};  // what a save before left pending went with its gadget
    stagePagesFor(trackOf(saved, 69376));
    std::filesystem::remove(path + ".bak");
  }
  void restoreImage() {
    writeFile(path, original);
    // The save must see the file it loaded.
    EmuStatus now = emu->status;
    ASSERT_TRUE(now.origin.loaded);
    loadAgain();
  }
  void loadAgain() { ASSERT_TRUE(loadDisk(*emu)); }
  int requestsOfASave() {
    stage();
    size_t before = events().size();
    EXPECT_TRUE(saveDisk(*emu)) << logText();
    EXPECT_EQ(readFile(path), whole);
    return static_cast<int>(events().size() - before);
  }

  SideSpec first = sideWithFiles({100, 300}, 0);
  SideSpec second = sideWithFiles({200, 50}, 1);
  SideSpec saved = withFileData(second, 0, bytesOf(200, 0x42));
  Bytes original = GetParam() ? qdFile({first, second}) : fdsFile({first, second}, true);
  Bytes whole = GetParam() ? qdFile({first, saved}) : fdsFile({first, saved}, true);
  std::string path;
};

TEST_P(PcLoadSaveCutTest, UnpluggedAtEveryRequestTheImageIsAsItWasOrWhole) {
  int requests = requestsOfASave();
  ASSERT_GT(requests, 3);
  int stored = 0;
  int failed = 0;
  for (int n = 0; n <= requests; ++n) {
    SCOPED_TRACE("unplugged after request " + std::to_string(n));
    gadget::plug();
    ASSERT_TRUE(GadgetTest::open());
    restoreImage();
    stage();
    gadget::unplugAfter(n);
    bool ok = saveDisk(*emu);
    Bytes now = readFile(path);
    if (ok) {
      ++stored;
      EXPECT_EQ(now, whole);
    } else {
      ++failed;
      EXPECT_EQ(now, original);
    }
    // Gone once the map was fetched: the gadget has forgotten which pages the
    // console wrote, and the sentence names the side and the file.
    if (n == 1) {
      ASSERT_TRUE(emu->unsaved.pending);
      EXPECT_EQ(lostSaveText(*emu), "The game's save to side 2 of " + path +
                                        " is lost: the gadget stopped answering before the pages the console wrote "
                                        "could be read (it wrote to the pages of FILE0, FILE1); the file holds the "
                                        "side as it was before this save.");
    }
  }
  gadget::plug();
  std::printf("[ cut ] unplugged at %d requests: %d stored whole, %d failed with the image as it was\n",
              requests + 1, stored, failed);
  EXPECT_EQ(failed, requests);
  EXPECT_EQ(stored, 1);
}

// One request refused, or a run of them longer than a retry waits, at every
// request of the save: the save is stored whole at once, or at the next try
// from the pages it kept (the gadget has forgotten their marks by then), and
// until then the image is as it was.
TEST_P(PcLoadSaveCutTest, RefusedAtEveryRequestTheSaveIsStoredAtTheNextTryAtLatest) {
  int requests = requestsOfASave();
  for (Cut cut : {Cut::Refuse, Cut::Busy}) {
    int atOnce = 0;
    int atTheNextTry = 0;
    for (int k = 0; k <= requests; ++k) {
      SCOPED_TRACE(std::string(cutName(cut)) + " after request " + std::to_string(k));
      restoreImage();
      stage();
      int seen = 0;
      armCut(cut, k, seen, nullptr);
      const bool stored = saveDisk(*emu);
      disarmCut();
      if (stored) {
        ++atOnce;
      } else {
        // The pages kept, or the gadget's marks where the map itself was refused.
        EXPECT_EQ(readFile(path), original);
        ASSERT_TRUE(saveDisk(*emu)) << logText();
        ++atTheNextTry;
      }
      EXPECT_EQ(readFile(path), whole);
      EXPECT_FALSE(emu->unsaved.pending);
    }
    std::printf("[ cut ] %s at %d requests: %d stored at once, %d at the next try\n", cutName(cut), requests + 1,
                atOnce, atTheNextTry);
    if (cut == Cut::Refuse) {
      EXPECT_EQ(atTheNextTry, 0);
    } else {
      EXPECT_GT(atTheNextTry, 0);
    }
  }
}

#ifndef _WIN32
// The save runs in a child that ends at once (no clean-up of any kind) right
// after the gadget has answered request n.
int saveInChildEndingAfter(EmuState& emu, int n) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    auto count = std::make_shared<int>(0);
    gadget::setRequestHook([count, n](const gadget::Request&) {
      if (++*count == n) _exit(3);
    });
    _exit(saveDisk(emu) ? 0 : 1);
  }
  if (child < 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(PcLoadSaveCutTest, EndedAtEveryRequestTheImageIsAsItWasOrWhole) {
  int requests = requestsOfASave();
  int stored = 0;
  int ended = 0;
  for (int n = 1; n <= requests + 1; ++n) {
    SCOPED_TRACE("ended after request " + std::to_string(n));
    restoreImage();
    stage();
    int result = saveInChildEndingAfter(*emu, n);
    Bytes now = readFile(path);
    if (n <= requests) {
      EXPECT_EQ(result, 3);
      ++ended;
      EXPECT_EQ(now, original);
    } else {
      EXPECT_EQ(result, 0) << "the save that ran to its end stored";
      ++stored;
      EXPECT_EQ(now, whole);
    }
  }
  std::printf("[ cut ] program ended at %d requests: %d left the image as it was, %d ran on and stored it whole\n",
              requests, ended, stored);
}
#endif

INSTANTIATE_TEST_SUITE_P(Images, PcLoadSaveCutTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Qd" : "Fds"; });

}  // namespace
