// A save keeps the image's identity: through a link into the file it names,
// with the file's permissions; a read-only image is refused, and is served
// without saves only when the user asks for that.

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "cli_run.h"
#include "disk/file_save.h"
#include "gadget/gadget.h"
#include "pcload_fixture.h"

namespace {

namespace fs = std::filesystem;

// Root writes into any file: a read-only image cannot be shown to it.
bool permissionsBind() {
#ifndef _WIN32
  return geteuid() != 0;
#else
  return true;
#endif
}
#define SKIP_UNLESS_PERMISSIONS_BIND() \
  if (!permissionsBind()) GTEST_SKIP() << "run as root: permissions do not bind, so a read-only file takes writes"

class PcLoadIdentityTest : public PcLoadTest {
 protected:
  void SetUp() override {
    PcLoadTest::SetUp();
    ASSERT_TRUE(GadgetTest::open());
    emu->port = recordingPort(record, emu);
  }
  void serve(const std::string& image, bool noSave = false) {
    emuOpen(*emu, image, false, noSave);
    ASSERT_TRUE(loadDisk(*emu));
    stagePagesFor(trackOf(saved, 69376));
  }

  SideSpec side = sideWithFiles({100, 400}, 0);
  SideSpec saved = withFileData(side, 1, bytesOf(400, 0x44));
  Bytes original = fdsFile({side}, true);
};

TEST_F(PcLoadIdentityTest, ASaveGoesThroughTheLinkAndKeepsThePermissions) {
  fs::create_directories(at("real"));
  std::string target = at("real/game.fds");
  writeFile(target, original);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/game.fds", at("link.fds"));
  serve(at("link.fds"));
  ASSERT_TRUE(saveDisk(*emu)) << logText();
  EXPECT_TRUE(fs::is_symlink(at("link.fds")));
  EXPECT_EQ(fs::read_symlink(at("link.fds")), fs::path("real/game.fds"));
  EXPECT_EQ(readFile(target), fdsFile({saved}, true));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing of the save stays behind in either folder.
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"game.fds", "link.fds", "link.fds.bak", "real"}));
}

TEST_F(PcLoadIdentityTest, AReadOnlyImageIsNamedWhenOpenedAndNeverReplaced) {
  SKIP_UNLESS_PERMISSIONS_BIND();
  std::string path = at("game.fds");
  writeFile(path, original);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(readOnlyImageFile(path, false), path);
  EXPECT_EQ(readOnlyImageMessage(path),
            path + " is read-only, so the game's saves cannot be stored; make it writable or serve a copy");
  // Served without saves, as the user chose: the save is not stored anywhere.
  serve(path, true);
  EXPECT_FALSE(saveDisk(*emu));
  EXPECT_EQ(logText(), "The game's save is not stored: " + path + " is served without saves\n");
  // Made read-only while served: the save is kept beside it instead.
  fs::permissions(path, fs::perms::owner_all);
  serve(path);
  fs::permissions(path, fs::perms::owner_read);
  {
    std::lock_guard<std::mutex> guard(record->lock);
    record->log.clear();
  }
  EXPECT_FALSE(saveDisk(*emu));
  EXPECT_EQ(logText(), readOnlyImageMessage(path) + "\nThe game's save is kept in " + path + ".save-1\n");
  EXPECT_EQ(readFile(path), original);
  // Still read-only (Windows has that one bit of the permissions).
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(readFile(path + ".save-1"), fdsSide(saved));
}

TEST_F(PcLoadIdentityTest, EveryFileOfAGameDoctorSetMustTakeSaves) {
  SKIP_UNLESS_PERMISSIONS_BIND();
  writeFile(at("game.a"), gdSide(sideWithFiles({64}, 0)));
  writeFile(at("game.b"), gdSide(sideWithFiles({32}, 1)));
  writeFile(at("game.s"), gdSide(sideWithFiles({16}, 0)));
  EXPECT_EQ(readOnlyImageFile(at("game.a"), false), "");
  fs::permissions(at("game.s"), fs::perms::owner_read);
  EXPECT_EQ(readOnlyImageFile(at("game.a"), false), at("game.s"));
  fs::permissions(at("game.s"), fs::perms::owner_all);
  fs::permissions(at("game.b"), fs::perms::owner_read);
  EXPECT_EQ(readOnlyImageFile(at("game.a"), false), at("game.b"));
}

TEST(CliPcLoadReadOnlyTest, ARefusedReadOnlyImageIsServedOnlyWithNoSave) {
  SKIP_UNLESS_PERMISSIONS_BIND();
  std::string folder = freshFolder("cli-pcload-read-only");
  std::string path = folder + "/game.fds";
  SideSpec side = sideWithFiles({200}, 0);
  writeFile(path, fdsFile({side}, true));
  fs::permissions(path, fs::perms::owner_read);
  expectCliCases({{{"--virtual-gadget", folder, "pcload", path}, 1,
                   "lorikeet-cli: " + path +
                       " is read-only, so the game's saves cannot be stored; make it writable or serve a copy\n",
                   ""}});
  CliRun run = runCliUntilInterrupted({"--virtual-gadget", folder, "pcload", path, "--no-save"},
                                      "The game saves to Side 1 / 1\n");
  ASSERT_TRUE(run.sawLine) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("is served without saves"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(path), fdsFile({side}, true));
  EXPECT_FALSE(fs::exists(path + ".bak"));
}

}  // namespace
