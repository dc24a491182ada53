// DATs in clrmamepro's text form, read as the XML form is; what a DAT says
// of a dump it does not know; and file names made of its game names.

#include <gtest/gtest.h>

#include <filesystem>

#include "disk/dat_file.h"
#include "disk/dat_naming.h"
#include "disk/dat_text.h"
#include "disk/dump_hash.h"
#include "disk/side.h"
#include "side_builder.h"

namespace {

struct GameSpec {
  std::string name;
  std::string serial;
  DumpHashes hashes;  // empty hashes are left out
};

std::string xmlOf(const std::vector<GameSpec>& games) {
  std::string text = "<?xml version=\"1.0\"?>\n<datafile>\n  <header><name>Test Disks</name></header>\n";
  for (const GameSpec& g : games) {
    text += "  <game name=\"" + g.name + "\">\n    <rom name=\"" + g.name + ".fds\" size=\"" +
            std::to_string(g.hashes.size) + "\"";
    if (!g.hashes.crc32.empty()) text += " crc=\"" + g.hashes.crc32 + "\"";
    if (!g.hashes.md5.empty()) text += " md5=\"" + g.hashes.md5 + "\"";
    if (!g.hashes.sha1.empty()) text += " sha1=\"" + g.hashes.sha1 + "\"";
    if (!g.serial.empty()) text += " serial=\"" + g.serial + "\"";
    text += "/>\n  </game>\n";
  }
  return text + "</datafile>\n";
}

// clrmamepro's form as the No-Intro DATs write it: the serial on the game.
std::string textOf(const std::vector<GameSpec>& games) {
  std::string text = "clrmamepro (\n\tname \"Test Disks\"\n\tdescription \"Test Disks\"\n\tversion 20260101\n)\n\n";
  for (const GameSpec& g : games) {
    text += "game (\n\tname \"" + g.name + "\"\n\tdescription \"" + g.name + "\"\n";
    if (!g.serial.empty()) text += "\tserial \"" + g.serial + "\"\n";
    text += "\trom ( name \"" + g.name + ".fds\" size " + std::to_string(g.hashes.size);
    if (!g.hashes.crc32.empty()) text += " crc " + g.hashes.crc32;
    if (!g.hashes.md5.empty()) text += " md5 " + g.hashes.md5;
    if (!g.hashes.sha1.empty()) text += " sha1 " + g.hashes.sha1;
    text += " )\n)\n\n";
  }
  return text;
}

DatFile parsed(const std::string& text) {
  DatFile dat;
  std::string error;
  EXPECT_TRUE(parseDat(text, dat, error)) << error << "\n" << text;
  return dat;
}

std::vector<std::string> matchLines(const DatFile& dat, const DumpReport& report) {
  return datMatchLines(dat, matchDump(dat, report));
}

class DatFormsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(fdsDumpOf(fdsFile({sideWithFiles({10}), sideWithFiles({20}, 1)}, true), dump, error));
    report = hashDump(dump);
  }
  FdsDump dump;
  DumpReport report;
};

TEST_F(DatFormsTest, BothFormsGiveTheSameRomsAndTheSameMatches) {
  DumpHashes other = hashBytes(reinterpret_cast<const uint8_t*>("other"), 5);
  DumpHashes upper = report.whole;
  for (char& c : upper.crc32) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::vector<GameSpec>> dats = {
      {{"Both (Japan)", "FMC-TES", report.whole}},
      {{"Both", "", upper}},
      {{"Both", "", {report.whole.size, "", report.whole.md5, ""}}},
      {{"First (Japan) (Disk 1) (Side A)", "", report.sides[0]}, {"Second", "", report.sides[1]}},
      {{"Other", "", other}},
      {{"Size differs", "", {report.whole.size + 16, report.whole.crc32, "", ""}}},
      {{"No hashes", "", {report.whole.size, "", "", ""}}},
  };
  for (const std::vector<GameSpec>& games : dats) {
    const DatFile xml = parsed(xmlOf(games));
    const DatFile text = parsed(textOf(games));
    SCOPED_TRACE(games[0].name);
    EXPECT_EQ(text.name, xml.name);
    ASSERT_EQ(text.roms.size(), xml.roms.size());
    for (size_t i = 0; i < xml.roms.size(); ++i) {
      EXPECT_EQ(text.roms[i].game, xml.roms[i].game);
      EXPECT_EQ(text.roms[i].name, xml.roms[i].name);
      EXPECT_EQ(text.roms[i].size, xml.roms[i].size);
      EXPECT_EQ(text.roms[i].crc32, xml.roms[i].crc32);
      EXPECT_EQ(text.roms[i].md5, xml.roms[i].md5);
      EXPECT_EQ(text.roms[i].sha1, xml.roms[i].sha1);
      EXPECT_EQ(text.roms[i].serial, xml.roms[i].serial);
    }
    EXPECT_EQ(matchLines(text, report), matchLines(xml, report));
  }
  EXPECT_EQ(matchLines(parsed(textOf(dats[0])), report), std::vector<std::string>{"Matches: Both (Japan)"});
}

TEST_F(DatFormsTest, TheTextFormsOwnWaysAreTaken) {
  const std::string text = "\xEF\xBB\xBF" "clrmamepro ( name \"Odd (Disks)\" )\n"
                           "resource ( name bios rom ( name bios.rom size 8192 crc 5e607dcf ) )\n"
                           "machine (\n"
                           "  rom ( name \"a ( b ).fds\" size " + std::to_string(report.whole.size) +
                           " crc " + report.whole.crc32 + " serial \"FMC-TES\" flags verified )\n"
                           "  sample ( name x )\n"
                           "  name \"Named after (its rom)\"\n"
                           ")\n";
  const DatFile dat = parsed(text);
  EXPECT_EQ(dat.name, "Odd (Disks)");
  ASSERT_EQ(dat.roms.size(), 2u);
  EXPECT_EQ(dat.roms[1].name, "a ( b ).fds");
  EXPECT_EQ(dat.roms[1].game, "Named after (its rom)");
  EXPECT_EQ(dat.roms[1].serial, "FMC-TES");
  EXPECT_EQ(matchLines(dat, report), std::vector<std::string>{"Matches: Named after (its rom)"});
}

TEST(DatTextTest, BadTextDatsSayWhereAndWhy) {
  struct Row {
    const char* what;
    std::string text;
    const char* error;
  } rows[] = {
      {"a quote that does not end", "clrmamepro (\n name \"Test\n)\n", "line 2: a quoted word does not end"},
      {"a game that does not end", "game (\n name x\n rom ( name a size 1 crc 00 )\n", "line 4: a group does not end"},
      {"a rom without size", "game (\n name x\n rom ( name a.fds crc 00 )\n)\n", "line 3: rom \"a.fds\" has no size"},
      {"a size that is no number", "game ( rom ( name a size 12k crc 00 ) )\n", "line 1: rom \"a\" has no size"},
      {"a key without value", "game ( name )\n", "line 1: \"name\" has no value"},
      {"a word where a group goes", "game ( name x )\nstray\n", "line 2: a group was expected here"},
  };
  for (const Row& row : rows) {
    DatFile dat;
    std::string error;
    EXPECT_TRUE(looksLikeClrmameproDat(row.text)) << row.what;
    EXPECT_FALSE(parseDat(row.text, dat, error)) << row.what;
    EXPECT_EQ(error, row.error) << row.what;
  }
  EXPECT_FALSE(looksLikeClrmameproDat("<?xml version=\"1.0\"?>\n<datafile/>"));
  EXPECT_FALSE(looksLikeClrmameproDat("CRC32 1234abcd"));
}

TEST_F(DatFormsTest, AnUnknownDumpIsSetBesideTheGamesOfItsCode) {
  // sideWithFiles names its game TEST: the game code is TES, version 0.
  const DumpFacts facts = dumpFacts(dump);
  EXPECT_EQ(facts.gameCode, "TES");
  EXPECT_EQ(facts.sides, 2);
  const DumpHashes other = hashBytes(reinterpret_cast<const uint8_t*>("other"), 5);
  auto sized = [&](uint64_t size) { return DumpHashes{size, other.crc32, "", ""}; };
  const std::vector<GameSpec> games = {
      {"Test (Japan)", "FMC-TES", sized(131000)},
      {"Test (Japan) (Rev 1)", "FMC-TES", sized(131000)},
      {"Test (Japan) (Disk Writer)", "FSC-TES", sized(65500)},
      {"Test (QD)", "FMC-TES", sized(131072)},
      {"Another Game", "FMC-ANO", sized(131000)},
      {"No Serial", "", sized(131000)},
  };
  const std::vector<std::string> expected = {
      "Same game code TES: Test (Japan) (same size, version and sides; other bytes)",
      "Same game code TES: Test (Japan) (Rev 1) (differs in version: 0 here, 1 there)",
      "Same game code TES: Test (Japan) (Disk Writer) (differs in size: 131000 bytes here, 65500 there; sides: 2 "
      "here, 1 there)",
      "Same game code TES: Test (QD) (differs in size: 131000 bytes here, 131072 there)",
  };
  for (const std::string& text : {xmlOf(games), textOf(games)}) {
    const DatFile dat = parsed(text);
    EXPECT_TRUE(matchDump(dat, report).empty());
    EXPECT_EQ(sameCodeLines(dat, facts), expected);
  }
  EXPECT_TRUE(sameCodeLines(parsed(xmlOf({games[4]})), facts).empty());
}

TEST(DatNamingTest, GameNamesBecomeFileNames) {
  struct Row {
    const char* game;
    const char* file;
  } rows[] = {
      {"Zelda no Densetsu (Japan)", "Zelda no Densetsu (Japan)"},
      {"What? A/B: \"C\" <D> | E*\\F", "What_ A_B_ _C_ _D_ _ E__F"},
      {"Tab\there\x01", "Tab_here_"},
      {"Ends with dots... ", "Ends with dots"},
      {"...", "_"},
      {"", "_"},
      {"Ni\xC3\xB1o (Japan)", "Ni\xC3\xB1o (Japan)"},
  };
  for (const Row& row : rows) EXPECT_EQ(fileNameOfGame(row.game), row.file) << row.game;
  EXPECT_EQ(pathNamedAfter("/d.x/dump.fds", "A: B"), "/d.x/A_ B.fds");
  EXPECT_EQ(pathNamedAfter("/d.x/dump", "A"), "/d.x/A");
  EXPECT_EQ(pathNamedAfter("dump.QD", "Game (Rev 1)"), "Game (Rev 1).QD");
  EXPECT_EQ(gameToNameAfter({{"A", -1}}), "A");
  EXPECT_EQ(gameToNameAfter({{"A", -1}, {"A", -1}}), "A");
  EXPECT_EQ(gameToNameAfter({{"A", -1}, {"B", -1}}), "");
  EXPECT_EQ(gameToNameAfter({{"A", 0}}), "");
  EXPECT_EQ(gameToNameAfter({}), "");
}

TEST(DatNamingTest, ARenameNeverReplacesAFile) {
  const std::string folder = freshFolder("dat-rename");
  writeFile(folder + "/dump.fds", {1, 2, 3});
  writeFile(folder + "/Game.fds", {9});
  std::string error;
  EXPECT_FALSE(renameWithoutReplacing(folder + "/dump.fds", folder + "/Game.fds", error));
  EXPECT_EQ(error, folder + "/Game.fds exists");
  EXPECT_EQ(readFile(folder + "/Game.fds"), Bytes{9});
  EXPECT_EQ(readFile(folder + "/dump.fds"), (Bytes{1, 2, 3}));
  EXPECT_TRUE(renameWithoutReplacing(folder + "/dump.fds", folder + "/Other.fds", error)) << error;
  EXPECT_EQ(readFile(folder + "/Other.fds"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(folder + "/dump.fds"));
  std::filesystem::remove_all(folder);
}

}  // namespace
