// The dump check of the Disk tab: the DAT file chosen with "DAT..." and the
// hashes and verdict a read logs; and the same from `lorikeet-cli hash`.

#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>

#include "cli_run.h"
#include "disk/dat_file.h"
#include "disk/dump_check.h"
#include "disk/dump_hash.h"
#include "disk/side.h"
#include "disk_page_fixture.h"
#include "window/main_window.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Builds a DAT with one game and one ROM entry whose size and hashes come from h, so the caller
// decides what the DAT will recognise. The strings go in unescaped: a game name with a quote, an
// ampersand or an angle bracket would break the XML. The header name "Test Disks" is the one the
// expected messages quote.
std::string datWith(const std::string& game, const DumpHashes& h) {
  return "<?xml version=\"1.0\"?>\n<datafile>\n<header><name>Test Disks</name></header>\n<game name=\"" + game +
         "\">\n<rom name=\"x.fds\" size=\"" + std::to_string(h.size) + "\" crc=\"" + h.crc32 + "\" sha1=\"" + h.sha1 +
         "\"/>\n</game>\n</datafile>\n";
}

void writeText(const std::string& path, const std::string& text) { writeFile(path, Bytes(text.begin(), text.end())); }

class DumpCheckTest : public DiskPageTest {
 protected:
  // The file answer is queued before the button is pressed, because the press itself opens the
  // dialog that takes it. The result is the text the press logged.
  std::string chooseDat(const std::string& path) {
    answers.files.push_back({true, path, 0});
    return press(currentPage()->findChild<QPushButton*>("datButton"));
  }
};

TEST_F(DumpCheckTest, AReadLogsItsHashesAndWhetherTheDatKnowsIt) {
  std::vector<SideSpec> sides = {sideWithFiles({100, 3}, 0, 0), sideWithFiles({5000}, 1, 0)};
  const Bytes bare = fdsFile(sides, false);
  // The expected hashes are taken over the image without a file header: two sides of 65500 bytes,
  // 131000 in all, with side B starting at kDiskSideSize.
  const DumpHashes whole = hashBytes(bare.data(), bare.size());
  const DumpHashes sideB = hashBytes(bare.data() + kDiskSideSize, kDiskSideSize);
  writeText(at("known.dat"), datWith("Known Game", whole));
  writeText(at("broken.dat"), "<datafile>\n<game>\n");

  std::string log = chooseDat(at("known.dat"));
  EXPECT_TRUE(has(log, "DAT file " + at("known.dat") + ": 1 known dump of Test Disks.\n")) << log;
  EXPECT_EQ(answers.fileRequests.back().title, "DAT file");
  // A DAT that cannot be read is refused and the one chosen before stays.
  log = chooseDat(at("broken.dat"));
  EXPECT_TRUE(has(log, "Not taken: the DAT file " + at("broken.dat") + " can't be used: line 3")) << log;
  // The setting is checked as well as the message, since a refused file must not replace the
  // working DAT that the read below matches against.
  EXPECT_EQ(datFileSetting(), at("known.dat"));

  gadget::insertDisk(fdsSides(sides));
  readNextSidesThenDone(2);
  log = readDisk(at("game.fds"), 0);
  // Labels are padded to 15 columns: "disk 1 side B" is 13 characters plus two spaces, "All" is 3
  // plus twelve, and the MD5 and SHA-1 lines start with 15 spaces. A change to the padding breaks
  // these comparisons.
  EXPECT_TRUE(has(log, "disk 1 side B  CRC32 " + sideB.crc32 + "  (65500 bytes)\n               MD5   " + sideB.md5 +
                           "\n               SHA-1 " + sideB.sha1 + "\n"))
      << log;
  EXPECT_TRUE(has(log, "All            CRC32 " + whole.crc32 + "  (131000 bytes)\n")) << log;
  const std::string end = "Matches: Known Game\n\nSaved " + at("game.fds") + ".\n\nDone.\n\n";
  // The min keeps the start position from wrapping below zero when the log is shorter than the
  // expected ending. The test then fails with a readable difference instead of an exception from
  // substr.
  EXPECT_EQ(log.substr(log.size() - std::min(log.size(), end.size())), end);

  // A DAT gone since it was chosen costs the check, never the read.
  std::filesystem::remove(at("known.dat"));
  // The second read starts from the first side again, so that its file can be compared byte for
  // byte with the first one.
  gadget::selectSide(0);
  readNextSidesThenDone(2);
  log = readDisk(at("again.fds"), 0);
  EXPECT_TRUE(has(log, "No DAT check: can't read the DAT file " + at("known.dat"))) << log;
  EXPECT_EQ(readFile(at("again.fds")), readFile(at("game.fds")));
  EXPECT_EQ(log.substr(log.size() - 7), "Done.\n\n");
}

TEST_F(DumpCheckTest, OnlyFdsReadsAreHashed) {
  // The setting names a DAT that was never written. Had the read attempted a check, it would have
  // logged a complaint mentioning the DAT, so the absence of that word shows the check was skipped
  // and did not merely fail quietly.
  setDatFileSetting(at("none.dat"));
  gadget::insertDisk({fdsSide(sideWithFiles({300}))});
  readNextSidesThenDone(1);
  // A typed extension chooses the format: a Game Doctor name, with its filter.
  std::string log = readDisk(at("GAME.A"), 1);
  EXPECT_FALSE(has(log, "CRC32")) << log;
  EXPECT_FALSE(has(log, "DAT")) << log;
}

TEST(CliHashTest, HashesAndMatchesOnTheCommandLine) {
  std::string folder = freshFolder("cli-hash");
  std::vector<SideSpec> sides = {sideWithFiles({100}, 0, 0), sideWithFiles({200}, 1, 0)};
  const Bytes bare = fdsFile(sides, false);
  const DumpHashes sideA = hashBytes(bare.data(), kDiskSideSize);
  const DumpHashes whole = hashBytes(bare.data(), bare.size());
  const std::string game = folder + "/game.fds", known = folder + "/known.dat", other = folder + "/other.dat",
                    bad = folder + "/bad.dat", text = folder + "/notes.txt";
  // The file is written with a header while the expected hashes come from the bare sides, so the
  // rows pass only if the command leaves the header out of what it hashes.
  writeFile(game, fdsFile(sides, true));
  // Only side A is listed here, so the match must be found per side and is reported as "Known Game
  // side A".
  writeText(known, datWith("Known Game", sideA));
  // Starting one byte late gives an entry of the right size, 65500 bytes, but with other contents.
  // The size alone must not count as a match.
  writeText(other, datWith("Other Game", hashBytes(bare.data() + 1, kDiskSideSize)));
  writeText(bad, "<datafile><game name=\"x\"></datafile>");
  writeText(text, "not a disk");
  struct Row {
    std::vector<std::string> args;
    // 0 when the hashes were made, even if no known dump matches; 1 when the image or the DAT
    // can't be used; 2 when the command line itself is wrong.
    int status;
    std::vector<std::string> out;  // parts of standard output
    const char* err;               // a part of standard error
  } rows[] = {
      {{"hash", game}, 0, {"disk 1 side A  CRC32 " + sideA.crc32, "               SHA-1 " + whole.sha1, "disk 1 side B  "}, ""},
      {{"hash", game, "--dat", known}, 0, {"Matches: Known Game side A\n"}, ""},
      {{"hash", "--dat=" + other, game}, 0, {"Matches no known dump of Test Disks.\n"}, ""},
      {{"hash", game, "--json", "--dat", known},
       0,
       {"\"crc32\": \"" + whole.crc32 + "\"", "\"game\": \"Known Game\"", "\"side\": \"B\""},
       ""},
      {{"hash", text}, 1, {}, "not an FDS or QD image"},
      {{"hash", folder + "/missing.fds"}, 1, {}, "can't read"},
      {{"hash", game, "--dat", bad}, 1, {}, "can't be used: line 1"},
      {{"hash", game, "--dat", folder + "/missing.dat"}, 1, {}, "can't read the DAT file"},
      {{"hash"}, 2, {}, "no file given"},
      {{"hash", game, game}, 2, {}, "one file at a time"},
  };
  for (const Row& row : rows) {
    CliRun run = runCli(row.args);
    std::string shown;
    for (const std::string& a : row.args) shown += a + " ";
    EXPECT_EQ(run.status, row.status) << shown << run.err;
    for (const std::string& part : row.out) EXPECT_TRUE(has(run.out, part)) << shown << "\n" << run.out;
    EXPECT_TRUE(has(run.err, row.err)) << shown << run.err;
    // A failed run must leave standard output empty, also when the image was fine and only the DAT
    // was bad, so a script never picks up hashes from a run that failed.
    if (row.status != 0) {
      EXPECT_EQ(run.out, "") << shown;
    }
  }
}

}  // namespace
