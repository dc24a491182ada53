// lorikeet-cli inspect and compare, run as a user runs them, on FDS, QD and
// Game Doctor files.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli_run.h"
#include "side_builder.h"

namespace {

// Three files are stored but the count says 2, so the one at index 2 lies beyond the count and
// should be listed as hidden. The game code fills its field with a trailing space, which inspect
// has to drop: the JSON check expects "ZEL".
SideSpec hiddenFileSide() {
  SideSpec shape = sideWithFiles({100, 20, 5});
  shape.game = "ZEL ";
  shape.announcedFiles = 2;
  return shape;
}

// Text that isn't a JSON object yields an empty object instead of an error, so bad output shows up
// later, as missing sides or default values in the caller's checks.
QJsonObject jsonOf(const std::string& out) { return QJsonDocument::fromJson(QByteArray::fromStdString(out)).object(); }

TEST(CliInspectTest, FieldsFilesAndProblems) {
  const std::string folder = freshFolder("cli-inspect");
  Bytes fds = fdsFile({hiddenFileSide(), sideWithFiles({10}, 1)}, true);
  // Offsets are into side A's information block, after the 16-byte file header. The bytes are BCD
  // and the year counts from 1925: 0x61 gives 1925 + 61 = 1986, then month 02 and day 21.
  fds[16 + 31] = 0x61, fds[16 + 32] = 0x02, fds[16 + 33] = 0x21;
  writeFile(folder + "/game.fds", fds);
  CliRun run = runCli({"inspect", folder + "/game.fds"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* piece : {": FDS, 2 sides\n", "disk 1 side A  ZEL version 0, disk 1 side A, Nintendo (01), made 1986-02-21\n",
                           "  Licensee        Nintendo (01)\n", "  Manufactured    1986-02-21\n",
                           "  Files           3 (the count announces 2)\n",
                           "   2  02  FILE2     6200         5  NT    hidden\n",
                           "  Unusual: Hidden files: 1 file beyond the 2 the count announces.\n",
                           "disk 1 side B  TES version 0, disk 1 side B, Nintendo (01)\n"})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;

  CliRun json = runCli({"inspect", folder + "/game.fds", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const QJsonObject root = jsonOf(json.out);
  const QJsonArray sides = root["sides"].toArray();
  // Stops the test here when a side is missing, as the indexing below relies on both.
  ASSERT_EQ(sides.size(), 2);
  const QJsonObject a = sides[0].toObject();
  EXPECT_EQ(a["gameCode"].toString(), "ZEL");
  // The default of -1 keeps a missing version from passing as the expected 0.
  EXPECT_EQ(a["version"].toInt(-1), 0);
  EXPECT_EQ(a["diskNumber"].toInt(), 1);
  EXPECT_EQ(a["side"].toString(), "A");
  EXPECT_EQ(a["licensee"].toObject()["name"].toString(), "Nintendo");
  EXPECT_EQ(a["fileCount"].toInt(), 2);
  EXPECT_EQ(a["manufactured"].toString(), "1986-02-21");
  // Qt reports an absent key as undefined, for which isNull() is false, so the key has to be
  // present with an explicit null.
  EXPECT_TRUE(a["rewritten"].isNull());
  const QJsonArray files = a["files"].toArray();
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(files[0].toObject()["size"].toInt(), 100);
  EXPECT_EQ(files[0].toObject()["address"].toInt(), 0x6000);
  EXPECT_FALSE(files[1].toObject()["hidden"].toBool());
  EXPECT_TRUE(files[2].toObject()["hidden"].toBool());
  // The hidden file is side A's one problem; side B, whose count matches its files, has none.
  EXPECT_EQ(a["problems"].toArray().size(), 1);
  EXPECT_EQ(sides[1].toObject()["problems"].toArray().size(), 0);
}

// Every form gives the same inspection, whatever its name says.
TEST(CliInspectTest, QdAndGameDoctorFilesToo) {
  const std::string folder = freshFolder("cli-inspect-forms");
  writeFile(folder + "/game.qd", qdFile({hiddenFileSide(), sideWithFiles({10}, 1)}));
  writeFile(folder + "/GAME.A", gdSide(hiddenFileSide()));
  writeFile(folder + "/GAME.B", gdSide(sideWithFiles({10}, 1)));
  writeFile(folder + "/game.fds", fdsFile({hiddenFileSide(), sideWithFiles({10}, 1)}, false));
  QJsonArray expected = jsonOf(runCli({"inspect", folder + "/game.fds", "--json"}).out)["sides"].toArray();
  // If the baseline run failed, its array would be empty and could equal an empty array from the
  // other forms, so its size is settled before anything is compared with it.
  ASSERT_EQ(expected.size(), 2);
  // GAME.B is not named on the command line: given GAME.A, the command has to find the second side
  // by itself for the arrays to match.
  for (const std::string name : {"game.qd", "GAME.A"}) {
    CliRun run = runCli({"inspect", folder + "/" + name, "--json"});
    EXPECT_EQ(run.status, 0) << name << run.err;
    EXPECT_EQ(jsonOf(run.out)["sides"].toArray(), expected) << name << "\n" << run.out;
  }
  // The form's label is checked in the text output, apart from the sides, because it is what
  // differs between these files.
  EXPECT_NE(runCli({"inspect", folder + "/game.qd"}).out.find(": QD, 2 sides"), std::string::npos);
  EXPECT_NE(runCli({"inspect", folder + "/GAME.A"}).out.find(": Game Doctor, 2 sides"), std::string::npos);
}

TEST(CliInspectTest, CompareSaysWhatDiffers) {
  const std::string folder = freshFolder("cli-compare");
  SideSpec b = sideWithFiles({40, 300}, 1);
  b.files[1].name = "SAVE";
  const Bytes original = fdsFile({sideWithFiles({100, 50}), b}, true);
  Bytes saved = original;
  // Steps to byte 3 of SAVE's data: 16 for the file header, 65500 for side A, 58 for side B's
  // information and count blocks, 17 for the first file's header and data block code, 40 for its
  // data, then 16 + 1 for SAVE's own. Flipping one bit guarantees that exactly one byte differs.
  saved[16 + 65500 + 58 + 17 + 40 + 16 + 1 + 3] ^= 0x10;
  saved[16 + 52] = 0x01;  // rewrite count
  writeFile(folder + "/a.fds", original);
  writeFile(folder + "/b.fds", saved);
  writeFile(folder + "/a.qd", qdFile({sideWithFiles({100, 50}), b}));
  Bytes other = original;
  // Changes the first letter of side A's game code and leaves the file data alone, so the verdict
  // below rests on the information block.
  other[16 + 16] = 'Q';
  writeFile(folder + "/other.fds", other);

  CliRun run = runCli({"compare", folder + "/a.fds", folder + "/b.fds"});
  // Differences are a result, not a failure: compare exits with 0 here too.
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole text is matched. A changed rewrite count marks side A as different, yet the verdict
  // still says the game data is the same.
  EXPECT_EQ(run.out,
            "disk 1 side A: different\n"
            "  Information block differs: rewrite count\n"
            "  File 0 FILE0: equal\n"
            "  File 1 FILE1: equal\n"
            "disk 1 side B: different\n"
            "  File 0 FILE0: equal\n"
            "  File 1 SAVE: different from offset 3, 1 byte\n"
            "Same game data; only SAVE differ\n");

  // The same sides in two containers have to come out equal, so the container's own layout must
  // not count as a difference.
  CliRun forms = runCli({"compare", folder + "/a.qd", folder + "/a.fds"});
  EXPECT_EQ(forms.status, 0) << forms.err;
  EXPECT_EQ(forms.out, "disk 1 side A: equal\ndisk 1 side B: equal\nSame game data\n");

  CliRun json = runCli({"compare", folder + "/a.fds", folder + "/other.fds", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const QJsonObject root = jsonOf(json.out);
  EXPECT_EQ(root["verdict"].toString(), "Different games");
  EXPECT_EQ(root["sides"].toArray()[0].toObject()["infoFields"].toArray(), QJsonArray{"game code"});

  CliRun saveJson = runCli({"compare", folder + "/a.fds", folder + "/b.fds", "--json"});
  const QJsonObject save = jsonOf(saveJson.out)["sides"].toArray()[1].toObject()["files"].toArray()[1].toObject();
  EXPECT_EQ(save["state"].toString(), "different");
  EXPECT_EQ(save["firstDifference"].toInt(), 3);
  EXPECT_EQ(save["differingBytes"].toInt(), 1);
}

// Status 2 stands for wrong arguments and 1 for a file that can't be read or isn't a disk image.
// The names "a" and "b" don't exist in the folder used here, but their cases still expect 2, so
// arguments are judged before files are opened.
TEST(CliInspectTest, BadInputChangesNothing) {
  const std::string folder = freshFolder("cli-inspect-bad");
  writeFile(folder + "/notes.txt", Bytes(300, 'x'));
  writeFile(folder + "/a.fds", fdsFile({sideWithFiles({10})}, false));
  expectCliCases({
      {{"inspect"}, 2, "no file given (see 'lorikeet-cli inspect --help')"},
      {{"inspect", "a", "b"}, 2, "one file at a time"},
      {{"inspect", "a", "--bogus"}, 2, "unknown option '--bogus'"},
      {{"inspect", folder + "/missing.fds"}, 1, "can't read " + folder + "/missing.fds"},
      {{"inspect", folder + "/notes.txt"}, 1, folder + "/notes.txt is not a disk image"},
      {{"compare", folder + "/a.fds"}, 2, "two files are compared"},
      {{"compare", folder + "/a.fds", folder + "/notes.txt"}, 1, "notes.txt is not a disk image"},
      {{"inspect", "--help"}, 0, "", "Usage: lorikeet-cli inspect FILE [--json]"},
      {{"compare", "--help"}, 0, "", "Usage: lorikeet-cli compare A B [--json]"},
  });
  // Being refused as an image must leave the file's bytes as they were.
  EXPECT_EQ(readFile(folder + "/notes.txt"), Bytes(300, 'x'));
}

// Three images that lack what their own form says they hold: each command
// that reads them goes on with what is there and says so in one warning; a
// whole image draws none.
TEST(CliInspectTest, WhatAnImageLacksIsSaidByEveryCommandThatReadsIt) {
  const std::string folder = freshFolder("cli-image-lacks");
  Bytes claimsMore = fdsFile({sideWithFiles({100, 50})}, true);
  // Byte 4 of the header is the side count; the file still holds one side.
  claimsMore[4] = 255;
  writeFile(folder + "/game.fds", claimsMore);
  writeFile(folder + "/GAME.A", gdSide(sideWithFiles({100})));
  // With GAME.B left out, GAME.C sits behind a gap, so the set has to end at GAME.A.
  writeFile(folder + "/GAME.C", gdSide(sideWithFiles({10}, 0, 1)));
  Bytes shortQd = qdFile({sideWithFiles({100, 50})});
  // Cuts 65536 - 40000 = 25536 bytes off the end. The two small files lie near the start, so their
  // data survives.
  shortQd.resize(40000);
  writeFile(folder + "/game.qd", shortQd);
  writeFile(folder + "/whole.fds", fdsFile({sideWithFiles({100}), sideWithFiles({10}, 1)}, true));
  struct Lacking {
    std::string file;
    std::string warning;  // empty: none
    bool hashed;          // hash takes FDS and QD files only
  };
  const std::vector<Lacking> cases = {
      {"game.fds", "game.fds: the header says 255 sides but the file holds 1; the 1 present is used.", true},
      {"GAME.A", "GAME.A: side B is missing (GAME.B not found); the side after it (GAME.C) is not used.", false},
      {"game.qd", "game.qd: side 1 holds 40000 of a QD side's 65536 bytes; the missing 25536 are taken as zeros.",
       true},
      {"whole.fds", "", true},
  };
  for (const Lacking& c : cases) {
    const std::string path = folder + "/" + c.file;
    const std::string said = c.warning.empty() ? "" : "lorikeet-cli: warning: " + folder + "/" + c.warning + "\n";
    // The case's file name is part of the output name, so conversions don't overwrite each other
    // and out-GAME.A.fds can be inspected after the loop.
    std::vector<std::vector<std::string>> commands = {{"inspect", path},
                                                      {"convert", path, folder + "/out-" + c.file + ".fds"}};
    if (c.hashed) commands.push_back({"hash", path});
    for (const std::vector<std::string>& args : commands) {
      CliRun run = runCli(args);
      EXPECT_EQ(run.status, 0) << args[0] << " " << c.file << "\n" << run.err;
      // Compares all of stderr, so a repeated warning fails as well as a missing one, and the
      // whole image must leave it empty.
      EXPECT_EQ(run.err, said) << args[0] << " " << c.file;
    }
  }
  // What is used is what is there: the converted set holds side A alone.
  EXPECT_NE(runCli({"inspect", folder + "/out-GAME.A.fds"}).out.find(": FDS, 1 side"), std::string::npos);
  // The hash covers the side filled up to its full 65536 bytes, not the 40000 in the file.
  EXPECT_NE(runCli({"hash", folder + "/game.qd"}).out.find("(65536 bytes)"), std::string::npos);
}

}  // namespace
