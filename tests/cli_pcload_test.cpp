// lorikeet-cli pcload through the real executable, against the virtual
// gadget's scripted console: it boots the inserted side and saves once to
// its last file (the file's first byte goes up by one).
#include <gtest/gtest.h>

#include "cli_run.h"
#include "side_builder.h"

namespace {

TEST(CliPcLoadTest, ServesTheChosenSideAndStoresTheSaveUntilInterrupted) {
  std::string folder = freshFolder("cli-pcload");
  SideSpec first = sideWithFiles({200}, 0);
  SideSpec second = sideWithFiles({300, 400}, 1);
  Bytes original = fdsFile({first, second}, true);
  writeFile(folder + "/game.fds", original);
  // Standard input is closed at once: that ends nothing, only Ctrl+C does.
  CliRun run = runCliUntilInterrupted(
      {"--virtual-gadget", folder, "pcload", folder + "/game.fds", "--side", "2"}, "The game saves to Side 2 / 2\n");
  ASSERT_TRUE(run.sawLine) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("Side 2 / 2 inserted: " + folder + "/game.fds\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the adapter reads Side 2 / 2\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("No disk inserted.\nEnded; the gadget was told that no disk is inserted.\n"),
            std::string::npos)
      << run.err;
  ++second.files.back().data[0];
  EXPECT_EQ(readFile(folder + "/game.fds"), fdsFile({first, second}, true));
  EXPECT_EQ(readFile(folder + "/game.fds.bak"), original);
}

// 'pcload FILE 2>&1 | head -2': the log it can no longer write ends the
// serving as Ctrl+C does (the disk ejected), with status 1.
TEST(CliPcLoadTest, ALogIntoAClosedPipeEndsItAsCtrlCDoes) {
  std::string folder = freshFolder("cli-pcload-pipe");
  SideSpec first = sideWithFiles({200}, 0);
  SideSpec second = sideWithFiles({300, 400}, 1);
  writeFile(folder + "/game.fds", fdsFile({first, second}, true));
  CliRun run = runCliIntoClosedPipe({"--virtual-gadget", folder, "pcload", folder + "/game.fds"}, 2, true);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Serving " + folder + "/game.fds to the RAM adapter"), std::string::npos) << run.out;
}

TEST(CliPcLoadTest, FailuresAndUsageErrorsSayWhy) {
  std::string folder = freshFolder("cli-pcload-failures");
  writeFile(folder + "/notes.txt", Bytes(300, 'x'));
  writeFile(folder + "/game.fds", fdsFile({sideWithFiles({10}, 0), sideWithFiles({10}, 1)}, true));
  expectCliCases({
      {{"pcload", folder + "/game.fds"}, 1, "lorikeet-cli: Device not found.\n"},
      {{"--virtual-gadget", folder, "pcload", folder + "/notes.txt"}, 1, "notes.txt is not a disk image"},
      {{"--virtual-gadget", folder, "pcload", folder + "/missing.fds"}, 1, "missing.fds is not a disk image"},
      {{"--virtual-gadget", folder, "pcload", folder + "/game.fds", "--side", "3"}, 1,
       "game.fds has 2 side(s), so there is no side 3"},
      {{"pcload", folder + "/game.fds", "--side", "0"}, 2, "--side takes a side number from 1 to 16"},
      {{"pcload", folder + "/game.fds", "--speed", "2"}, 2, "unknown option '--speed'"},
      {{"pcload"}, 2, "pcload takes one image file (see 'lorikeet-cli pcload --help')"},
  });
}

}  // namespace
