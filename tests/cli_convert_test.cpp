// lorikeet-cli convert, hash and disk read with QD files and DATs, through
// the real executable (and a virtual gadget for the reads).

#include <gtest/gtest.h>

#include <filesystem>

#include "cli_run.h"
#include "disk/dump_hash.h"
#include "side_builder.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeText(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

const std::vector<SideSpec>& twoSides() {
  // Built once and shared by the tests. The sides differ in their files and side numbers, so
  // swapped or repeated sides would show in a comparison.
  static const std::vector<SideSpec> sides = {sideWithFiles({120, 3000}, 0), sideWithFiles({700}, 1)};
  return sides;
}

// Each result is compared with bytes the side builder makes on its own, so two conversions that
// err in opposite ways cannot cancel out unnoticed.
TEST(CliConvertTest, FdsToQdAndBackGivesTheSameBytes) {
  const std::string folder = freshFolder("cli-convert-roundtrip");
  const Bytes fds = fdsFile(twoSides(), true);
  writeFile(folder + "/game.fds", fds);
  CliRun toQd = runCli({"convert", folder + "/game.fds", folder + "/game.qd"});
  ASSERT_EQ(toQd.status, 0) << toQd.err;
  EXPECT_EQ(toQd.out, "Saved " + folder + "/game.qd (QD).\n");
  EXPECT_EQ(toQd.err, "");
  // A QD side takes 65536 bytes where an FDS side takes 65500, and there is no header: two sides
  // make 131072.
  EXPECT_EQ(readFile(folder + "/game.qd").size(), 2u * 65536);
  // The name .img tells no form, so --format has to choose it.
  CliRun back = runCli({"convert", folder + "/game.qd", folder + "/back.img", "--format", "fds"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(readFile(folder + "/back.img"), fds);
  // Here the name does tell a form, FDS with its header, and --format overrules it. The option is
  // also given in its other spelling, with an equals sign.
  CliRun bare = runCli({"convert", folder + "/game.qd", folder + "/bare.fds", "--format=fds-headerless"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(readFile(folder + "/bare.fds"), fdsFile(twoSides(), false));
  // Game Doctor: a file per side, lettered.
  CliRun gd = runCli({"convert", folder + "/game.qd", folder + "/set.a"});
  ASSERT_EQ(gd.status, 0) << gd.err;
  EXPECT_EQ(gd.out, "Saved " + folder + "/set.a (Game Doctor).\nSaved " + folder + "/set.b (Game Doctor).\n");
  EXPECT_EQ(readFile(folder + "/set.b"), gdSide(twoSides()[1]));
  // A failed ASSERT returns before this line, so the folder then stays behind with its files.
  std::filesystem::remove_all(folder);
}

// Covers both sides of a conversion that is not plain: a loss is reported but still succeeds,
// while a refusal must leave the files there as they were.
TEST(CliConvertTest, WhatCannotBeCarriedIsSaidAndNothingIsReplacedUnasked) {
  const std::string folder = freshFolder("cli-convert-loss");
  writeFile(folder + "/game.fds", fdsFile(twoSides(), true));
  ASSERT_EQ(runCli({"convert", folder + "/game.fds", folder + "/game.qd"}).status, 0);
  Bytes qd = readFile(folder + "/game.qd");
  // The block fills bytes 0 to 55 of the side, so its checksum starts at byte 56. Flipping one bit
  // makes it wrong while the block's own data stays intact.
  qd[56] ^= 0x01;  // the disk information block's checksum, side A
  writeFile(folder + "/bad.qd", qd);
  CliRun lossy = runCli({"convert", folder + "/bad.qd", folder + "/bad.fds"});
  // A loss is a warning on standard error, not a failure, so the status stays 0.
  ASSERT_EQ(lossy.status, 0) << lossy.err;
  EXPECT_EQ(lossy.err,
            "Not carried into FDS: disk 1 side A: the disk information block has a bad checksum, which FDS has no place "
            "for; the block will read as good.\n");
  // Only the checksum was spoilt, so the FDS file equals the one made from the sound sides.
  EXPECT_EQ(readFile(folder + "/bad.fds"), fdsFile(twoSides(), true));
  // QD to QD keeps it.
  ASSERT_EQ(runCli({"convert", folder + "/bad.qd", folder + "/kept.qd"}).status, 0);
  // Comparing with the altered bytes shows that the bad checksum was copied, not computed afresh.
  EXPECT_EQ(readFile(folder + "/kept.qd"), qd);

  writeText(folder + "/notes.txt", "not a disk");
  // Taken before the refused runs, the first of which names bad.fds as its target, and compared
  // after them.
  const Bytes before = readFile(folder + "/bad.fds");
  // Each row gives the arguments, the exit status and a part of the message. Status 1 stands for
  // files that cannot be read, written or replaced, 2 for a command line that is wrong in itself.
  expectCliCases({
      {{"convert", folder + "/bad.qd", folder + "/bad.fds"}, 1, "bad.fds exists; give --force to replace it"},
      {{"convert", folder + "/notes.txt", folder + "/x.qd"}, 1, "notes.txt is not a disk image"},
      {{"convert", folder + "/missing.fds", folder + "/x.qd"}, 1, "can't read " + folder + "/missing.fds"},
      {{"convert", folder + "/game.fds", folder + "/x.img"}, 2, "the form can't be told from the name"},
      {{"convert", folder + "/game.fds", folder + "/x.qd", "--format", "zip"}, 2,
       "--format takes fds, fds-headerless, qd or gd, not 'zip'"},
      {{"convert", folder + "/game.fds"}, 2, "convert takes a file to read and one to write"},
      {{"convert", folder + "/game.fds", folder + "/no-such-folder/x.qd"}, 1,
       "can't write " + folder + "/no-such-folder/x.qd: "},
  });
  EXPECT_FALSE(std::filesystem::exists(folder + "/no-such-folder"));
  EXPECT_EQ(readFile(folder + "/bad.fds"), before);
  // The same target was refused above with status 1; --force alone lets it be replaced.
  CliRun forced = runCli({"convert", folder + "/game.qd", folder + "/bad.fds", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  std::filesystem::remove_all(folder);
}

TEST(CliConvertTest, HashTakesQdFilesAndADatInTextForm) {
  const std::string folder = freshFolder("cli-convert-hash");
  // Without the header this is 2 * 65500 = 131000 bytes, the size the DAT entry below gives.
  const Bytes bare = fdsFile(twoSides(), false);
  writeFile(folder + "/game.fds", bare);
  ASSERT_EQ(runCli({"convert", folder + "/game.fds", folder + "/game.qd"}).status, 0);
  const Bytes qd = readFile(folder + "/game.qd");
  const DumpHashes whole = hashBytes(bare.data(), bare.size());
  const DumpHashes qdWhole = hashBytes(qd.data(), qd.size());
  // The entry carries only a size and a CRC32, both of the headerless FDS bytes. The QD file has
  // neither, so a match has to come through its FDS form.
  writeText(folder + "/fds.dat", "clrmamepro ( name \"Test Disks\" )\ngame ( name \"Known (Japan)\" rom ( name x.fds size " +
                                     std::to_string(whole.size) + " crc " + whole.crc32 + " ) )\n");
  CliRun hashed = runCli({"hash", folder + "/game.qd", "--dat", folder + "/fds.dat"});
  ASSERT_EQ(hashed.status, 0) << hashed.err;
  // The printed hash is that of the QD file as it stands, all 131072 bytes, even though the match
  // is made on another form.
  EXPECT_TRUE(has(hashed.out, "All            CRC32 " + qdWhole.crc32 + "  (131072 bytes)\n")) << hashed.out;
  // The DAT lists FDS dumps: the QD file's FDS form is the one it knows.
  EXPECT_TRUE(has(hashed.out, "Matches: Known (Japan)\n")) << hashed.out;
  std::filesystem::remove_all(folder);
}

// Puts the gadget option ahead of the command, so the folder serves as the gadget for that run.
std::vector<std::string> onGadget(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"--virtual-gadget", folder});
  return args;
}

// The disk is written from an FDS file, read back as QD and saved under the name of the DAT entry
// that its hash matches.
TEST(CliConvertTest, AReadIntoQdNamedFromTheDat) {
  const std::string folder = freshFolder("cli-read-qd");
  const Bytes fds = fdsFile(twoSides(), true);
  writeFile(folder + "/game.fds", fds);
  // Each run is a program of its own; the disk written here reaches the read below through the
  // gadget's folder.
  ASSERT_EQ(runCli(onGadget(folder, {"disk", "write", folder + "/game.fds"})).status, 0);
  ASSERT_EQ(runCli({"convert", folder + "/game.fds", folder + "/expected.qd"}).status, 0);
  const Bytes qd = readFile(folder + "/expected.qd");
  const DumpHashes whole = hashBytes(qd.data(), qd.size());
  // The entry describes the QD bytes this time, by size and SHA-1. The colon in its name is there
  // to test how a file name is made from it.
  writeText(folder + "/qd.dat", "clrmamepro ( name \"QD Disks\" )\ngame ( name \"Known: QD\" serial \"FMC-TES\" rom ( name x.qd size " +
                                    std::to_string(whole.size) + " sha1 " + whole.sha1 + " ) )\n");
  // The path given supplies the folder, and the DAT entry replaces the name dump. With --sides 2
  // the read goes on to side B without a question.
  const std::vector<std::string> read = {"disk",   "read", folder + "/dump.qd", "--sides", "2", "--dat",
                                         folder + "/qd.dat", "--name-from-dat"};
  CliRun first = runCli(onGadget(folder, read));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(has(first.err, "Matches: Known: QD\n")) << first.err;
  // The colon becomes an underscore in the file name, while the message above keeps the name as
  // the DAT has it.
  EXPECT_EQ(readFile(folder + "/Known_ QD.qd"), qd);
  EXPECT_FALSE(std::filesystem::exists(folder + "/dump.qd"));
  // That the name of a file there is never taken is the Disk tab tests' and the engine's.

  expectCliCases(
      {
          {{"disk", "read", folder + "/x.bin", "--name-from-dat", "--dat", folder + "/qd.dat"}, 2,
           "--name-from-dat names FDS and QD files"},
          {{"disk", "read", folder + "/x.fds", "--dat="}, 2, "--dat needs a DAT file"},
      },
      {"--virtual-gadget", folder});
  std::filesystem::remove_all(folder);
}

}  // namespace
