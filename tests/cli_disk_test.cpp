// lorikeet-cli disk read|write through the real executable and a virtual
// gadget folder, whose drive turns to the next side when the tool asks for it.
#include <gtest/gtest.h>

#include "cli_run.h"
#include "side_builder.h"

namespace {

std::vector<std::string> onGadget(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"--virtual-gadget", folder});
  return args;
}

const Bytes& twoSideImage() {
  static const Bytes image = fdsFile({sideWithFiles({120, 3000}, 0), sideWithFiles({700}, 1)}, true);
  return image;
}

// What a read of the image's first side alone saves.
Bytes firstSideImage() {
  Bytes image(twoSideImage().begin(), twoSideImage().begin() + 16 + 65500);
  image[4] = 1;
  return image;
}

TEST(CliDiskTest, AVerifiedWriteThenReadGivesTheSameFile) {
  std::string folder = freshFolder("cli-disk-roundtrip");
  writeFile(folder + "/game.fds", twoSideImage());
  // Each side is read back and compared as it is written.
  CliRun write = runCli(onGadget(folder, {"disk", "write", folder + "/game.fds", "--verify"}));
  ASSERT_EQ(write.status, 0) << write.err;
  size_t second = write.err.find("Disk 1 side B\n");
  ASSERT_NE(second, std::string::npos) << write.err;
  EXPECT_NE(write.err.rfind("Verified.\n", second), std::string::npos) << write.err;
  EXPECT_NE(write.err.find("Verified.\n", second), std::string::npos) << write.err;
  EXPECT_NE(write.err.find("Done.\n"), std::string::npos) << write.err;

  // Without a terminal --sides goes straight on; a second read into the
  // same name needs --force.
  std::vector<std::string> read = {"disk", "read", folder + "/back.fds", "--sides", "2"};
  CliRun first = runCli(onGadget(folder, read));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(readFile(folder + "/back.fds"), twoSideImage());
  CliRun refused = runCli(onGadget(folder, read));
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("back.fds exists; give --force"), std::string::npos) << refused.err;
}

// Without --sides the question between sides is answered on standard input
// (Enter reads the next side), and its end finishes the read: the file holds
// the sides read so far.
TEST(CliDiskTest, TheAnswerBetweenSidesComesFromStandardInput) {
  std::string folder = freshFolder("cli-disk-answer");
  writeFile(folder + "/disk.fds", twoSideImage());
  struct Row {
    const char* input;
    Bytes saved;
  } rows[] = {{"", firstSideImage()}, {"\n", twoSideImage()}};
  for (const Row& row : rows) {
    std::string out = folder + "/sides" + std::to_string(row.saved[4]) + ".fds";
    CliRun run = runCli(onGadget(folder, {"disk", "read", out}), row.input);
    ASSERT_EQ(run.status, 0) << int{row.saved[4]} << run.err;
    EXPECT_NE(run.err.find("Enter to read disk 1 side B (q: finish)"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(out), row.saved) << int{row.saved[4]};
  }
}

// Ctrl+C while the second side is read: the read stops at its next step and
// the first side stays saved.
TEST(CliDiskTest, CtrlCKeepsTheSidesRead) {
  std::string folder = freshFolder("cli-disk-interrupt");
  writeFile(folder + "/disk.fds", twoSideImage());
  CliRun run = runCliUntilInterrupted(onGadget(folder, {"disk", "read", folder + "/part.fds", "--sides", "2"}),
                                      "Reading disk 1 side B 0%\n");
  ASSERT_TRUE(run.sawLine) << run.err;
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("Stopped.\nlorikeet-cli: interrupted: the read stopped after 1 side(s)\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(readFile(folder + "/part.fds"), firstSideImage());
}

// A blank disk does not decode: the side is read again as often as --retries
// says, or as the answers on standard input say (Enter retries, the end of
// the input stops), then it counts as failed.
TEST(CliDiskTest, RetriesEndInAFailedSide) {
  std::string folder = freshFolder("cli-disk-retries");
  struct Row {
    std::vector<std::string> options;
    const char* input;
    const char* asked;  // how the second read came about
  } rows[] = {
      {{"--retries", "1"}, "\n", "Retry 1 of 1.\n"},
      {{}, "\n", "Error: Disk read failed. [Enter: Retry, q: Stop] "},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = onGadget(folder, {"disk", "read", folder + "/blank.fds"});
    args.insert(args.end(), row.options.begin(), row.options.end());
    CliRun run = runCli(args, row.input);
    EXPECT_EQ(run.status, 1) << row.asked << run.err;
    EXPECT_NE(run.err.find(row.asked), std::string::npos) << run.err;
    size_t reads = 0;
    for (size_t at = run.err.find("Reading...\n"); at != std::string::npos; at = run.err.find("Reading...\n", at + 1))
      ++reads;
    EXPECT_EQ(reads, 2u) << row.asked << run.err;
    EXPECT_NE(run.err.find("Stopped.\nlorikeet-cli: disk 1 side A could not be read"), std::string::npos) << run.err;
  }
}

TEST(CliDiskTest, FailuresAndUsageErrorsSayWhy) {
  std::string folder = freshFolder("cli-disk-failures");
  writeFile(folder + "/notes.txt", Bytes(300, 'x'));
  writeFile(folder + "/taken.fds", Bytes(10, 0));
  expectCliCases({
      {{"disk", "read", folder + "/x.fds"}, 1, "lorikeet-cli: Device not found.\n"},
      {{"--virtual-gadget", folder + "/notes.txt", "disk", "read", folder + "/x.fds"}, 1,
       "cannot use the folder"},
      {{"--virtual-gadget", folder, "disk", "write", folder + "/notes.txt"}, 1,
       "notes.txt was not written: Not an FDS file.\n"},
      {{"--virtual-gadget", folder, "disk", "write", folder + "/missing.fds"}, 1,
       "missing.fds is not a file that can be read"},
      {{"--virtual-gadget", folder, "disk", "read", folder + "/taken.fds"}, 1, "taken.fds exists; give --force"},
      {{"disk", "read", "x.fds", "--format", "dsk"}, 2, "--format takes fds, gd, bin, raw or qd, not 'dsk'"},
      {{"disk", "read", "x.fds", "--sides", "0"}, 2, "--sides takes a number from 1 to 16"},
      {{"disk", "read", "x.fds", "--sides", "two"}, 2, "--sides takes a number from 1 to 16"},
      {{"disk", "read", "x.bin", "--sides", "2"}, 2, "a BIN or RAW file holds one side"},
      {{"disk", "read", "x.fds", "--retries", "-1"}, 2, "--retries takes a number from 0 to 99"},
      {{"disk", "read"}, 2, "disk read takes one file to save into (see 'lorikeet-cli disk --help')"},
      {{"disk", "format"}, 2, "unknown disk command 'format'"},
  });
  EXPECT_EQ(readFile(folder + "/taken.fds"), Bytes(10, 0));
}

}  // namespace
