// Dump hashes against an independent tool, what counts as an FDS image, and
// DAT files: matching and refusing.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <sstream>

#include "disk/dat_file.h"
#include "disk/dump_hash.h"
#include "disk/side.h"
#include "side_builder.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Python's hashlib and zlib over the file's 65,500-byte slices, then over
// the whole file: one "size crc32 md5 sha1" line each.
const char* kPythonHashes =
    "import hashlib, sys, zlib\n"
    "d = open(sys.argv[1], 'rb').read()\n"
    "for p in [d[i:i + 65500] for i in range(0, len(d), 65500)] + [d]:\n"
    "    print(len(p), '%08x' % (zlib.crc32(p) & 0xffffffff), hashlib.md5(p).hexdigest(), hashlib.sha1(p).hexdigest())\n";

std::string linesOf(const DumpReport& report) {
  std::string text;
  auto add = [&text](const DumpHashes& h) {
    text += std::to_string(h.size) + " " + h.crc32 + " " + h.md5 + " " + h.sha1 + "\n";
  };
  for (const DumpHashes& side : report.sides) add(side);
  add(report.whole);
  return text;
}

TEST(DumpHashTest, SidesHashAsAnIndependentToolDoesWithOrWithoutTheHeader) {
  const QString python = QStandardPaths::findExecutable("python3");
  if (python.isEmpty()) GTEST_SKIP() << "python3 is not on the PATH: no independent hashes to compare with";
  std::vector<SideSpec> sides = {sideWithFiles({100, 3000}, 0, 0), sideWithFiles({5000}, 1, 0)};
  std::string folder = freshFolder("dump-hash");
  writeFile(folder + "/bare.fds", fdsFile(sides, false));
  writeFile(folder + "/header.fds", fdsFile(sides, true));
  QProcess process;
  process.start(python, {"-c", kPythonHashes, QString::fromStdString(folder + "/bare.fds")});
  ASSERT_TRUE(process.waitForFinished(60000)) << "python3 did not end";
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  const std::string expected = process.readAllStandardOutput().toStdString();
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3) << expected;
  for (const char* name : {"bare.fds", "header.fds"}) {
    FdsDump dump;
    std::string error;
    ASSERT_TRUE(readFdsDump(folder + "/" + name, dump, error)) << name << ": " << error;
    EXPECT_EQ(linesOf(hashDump(dump)), expected) << name;
  }
}

TEST(DumpHashTest, OnlyFdsImagesAreHashed) {
  const Bytes two = fdsFile({sideWithFiles({10}), sideWithFiles({20}, 1)}, false);
  Bytes cut(two.begin(), two.end() - 1000);
  Bytes tailZeroed = two;
  std::fill(tailZeroed.end() - 1000, tailZeroed.end(), 0);
  struct Row {
    const char* what;
    Bytes file;
    int sides;          // 0: refused
    Bytes expected;     // the sides, headerless
    const char* error;  // part of the reason when refused
  } rows[] = {
      {"with header", fdsFile({sideWithFiles({10}), sideWithFiles({20}, 1)}, true), 2, two, ""},
      {"headerless", two, 2, two, ""},
      {"ends inside its last side", cut, 2, tailZeroed, ""},
      {"Game Doctor side", gdSide(sideWithFiles({10})), 0, {}, "Game Doctor"},
      {"text", Bytes(200, 'x'), 0, {}, "not an FDS or QD image"},
      {"empty", {}, 0, {}, "not an FDS or QD image"},
  };
  for (const Row& row : rows) {
    FdsDump dump;
    std::string error;
    EXPECT_EQ(fdsDumpOf(row.file, dump, error), row.sides > 0) << row.what << ": " << error;
    EXPECT_EQ(dump.count, row.sides) << row.what;
    EXPECT_EQ(dump.sides, row.expected) << row.what;
    EXPECT_TRUE(has(error, row.error)) << row.what << ": " << error;
  }
  FdsDump dump;
  std::string error;
  EXPECT_FALSE(readFdsDump("/nonexistent/game.fds", dump, error));
  EXPECT_TRUE(has(error, "can't read /nonexistent/game.fds")) << error;
}

std::string romXml(const std::string& game, const DumpHashes& h, bool crc, bool md5, bool sha1,
                   uint64_t size = 0) {
  std::string crcUpper = h.crc32;
  for (char& c : crcUpper) c = static_cast<char>(std::toupper(c));
  return "  <game name=\"" + game + "\">\n    <description>" + game + "</description>\n    <rom name=\"" + game +
         ".fds\" size=\"" + std::to_string(size ? size : h.size) + "\"" + (crc ? " crc=\"" + crcUpper + "\"" : "") +
         (md5 ? " md5=\"" + h.md5 + "\"" : "") + (sha1 ? " sha1=\"" + h.sha1 + "\"" : "") + "/>\n  </game>\n";
}

std::string datXml(const std::string& games) {
  return "<?xml version=\"1.0\"?>\n<datafile>\n  <header><name>Test Disks</name></header>\n" + games + "</datafile>\n";
}

std::string matchText(const std::string& xml, const DumpReport& report) {
  DatFile dat;
  std::string error;
  if (!parseDat(xml, dat, error)) return "error: " + error;
  std::string text;
  for (const std::string& line : datMatchLines(dat, matchDump(dat, report))) text += line + "\n";
  return text;
}

TEST(DatTest, MatchesWholeDumpsOrElseSides) {
  FdsDump dump;
  std::string error;
  ASSERT_TRUE(fdsDumpOf(fdsFile({sideWithFiles({10}), sideWithFiles({20}, 1)}, true), dump, error));
  const DumpReport report = hashDump(dump);
  DumpHashes other = hashBytes(reinterpret_cast<const uint8_t*>("other"), 5);
  other.size = report.whole.size;
  struct Row {
    const char* what;
    std::string games;
    const char* expected;
  } rows[] = {
      {"whole, crc in upper case", romXml("Both", report.whole, true, true, true), "Matches: Both\n"},
      {"whole, md5 alone", romXml("Both", report.whole, false, true, false), "Matches: Both\n"},
      {"a side known whole is not named again",
       romXml("Both", report.whole, true, false, false) + romXml("Second", report.sides[1], true, true, true),
       "Matches: Both\n"},
      {"second side alone, sha1 alone", romXml("Second", report.sides[1], false, false, true),
       "Matches: Second side B\n"},
      {"each side its own game",
       romXml("First", report.sides[0], true, true, true) + romXml("Second", report.sides[1], true, true, true),
       "Matches: First side A\nMatches: Second side B\n"},
      {"one hash differs", romXml("Both", {report.whole.size, report.whole.crc32, other.md5, ""}, true, true, false),
       "Matches no known dump of Test Disks.\n"},
      {"size differs", romXml("Both", report.whole, true, true, true, report.whole.size + 16),
       "Matches no known dump of Test Disks.\n"},
      {"a rom without hashes says nothing", romXml("Both", report.whole, false, false, false),
       "Matches no known dump of Test Disks.\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(matchText(datXml(row.games), report), row.expected) << row.what;
  // Some DATs list machines rather than games.
  std::string machine = romXml("Machine", report.whole, true, false, false);
  machine.replace(machine.find("<game"), 5, "<machine");
  machine.replace(machine.find("</game>"), 7, "</machine>");
  EXPECT_EQ(matchText(datXml(machine), report), "Matches: Machine\n");
}

TEST(DatTest, BadDatsSayWhy) {
  struct Row {
    const char* what;
    std::string text;
    const char* error;
  } rows[] = {
      {"unclosed element", "<datafile>\n<game name=\"A\">\n<rom name=\"a\" size=\"1\" crc=\"0\">\n</datafile>\n",
       "line 4: "},
      {"not XML", "CRC32 1234abcd", "line 1: "},
      {"another XML file", "<?xml version=\"1.0\"?>\n<html></html>\n", "no <datafile> element"},
      {"rom without size", "<datafile>\n<game name=\"A\">\n<rom name=\"a.fds\" crc=\"00\"/>\n</game>\n</datafile>\n",
       "line 3: rom \"a.fds\" has no size"},
  };
  for (const Row& row : rows) {
    DatFile dat;
    std::string error;
    EXPECT_FALSE(parseDat(row.text, dat, error)) << row.what;
    EXPECT_TRUE(has(error, row.error)) << row.what << ": " << error;
  }
  DatFile dat;
  std::string error;
  EXPECT_FALSE(readDatFile("/nonexistent/games.dat", dat, error));
  EXPECT_TRUE(has(error, "/nonexistent/games.dat")) << error;
}

}  // namespace
