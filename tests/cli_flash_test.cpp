// lorikeet-cli info, flash and firmware, run as a user would against a
// virtual gadget folder with a 512 KB chip (96 library sectors), and the
// way out of a firmware update journal that cannot be read.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "core/paths.h"
#include "device/gadget_lock.h"
#include "device/update_journal.h"
#include "side_builder.h"

namespace {

constexpr int kTinyFlash = 512 * 1024;
constexpr int kFdsHeader = 16;
constexpr int kFdsSide = 65500;

class CliFlashTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = freshFolder("cli-flash");
    gadgetDir = folder + "/gadget";
    std::filesystem::create_directories(gadgetDir);
    writeFile(gadgetDir + "/flash.bin", Bytes(kTinyFlash, 0xFF));
    // The erased map's settings: a folder of the test's own, never the user's.
    hadConfig = qEnvironmentVariableIsSet("LORIKEET_SETTINGS");
    previousConfig = qgetenv("LORIKEET_SETTINGS");
    qputenv("LORIKEET_SETTINGS", QByteArray::fromStdString(folder + "/config/Lorikeet"));
  }
  void TearDown() override {
    if (hadConfig) {
      qputenv("LORIKEET_SETTINGS", previousConfig);
    } else {
      qunsetenv("LORIKEET_SETTINGS");
    }
    std::filesystem::remove_all(folder);
  }

  CliRun cli(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {"--virtual-gadget", gadgetDir});
    return runCli(args, input);
  }

  // An FDS file with a header, its sides of recognisable files.
  std::string image(const std::string& name, int sides, int fileSize = 3000) {
    std::vector<SideSpec> specs;
    for (int side = 0; side < sides; ++side) {
      SideSpec spec = sideWithFiles({fileSize, fileSize / 2}, static_cast<uint8_t>(side % 2),
                                    static_cast<uint8_t>(side / 2));
      specs.push_back(spec);
    }
    std::string path = folder + "/" + name + ".fds";
    writeFile(path, fdsFile(specs, true));
    return path;
  }

  QJsonObject json(const std::vector<std::string>& args) {
    CliRun run = cli(args);
    EXPECT_EQ(run.status, 0) << run.err;
    QJsonParseError error;
    QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out;
    return doc.object();
  }

  std::vector<std::string> listedNames() {
    std::vector<std::string> names;
    for (const auto& game : json({"flash", "list", "--json"})["games"].toArray())
      names.push_back(game.toObject()["name"].toString().toStdString());
    return names;
  }

  std::string folder, gadgetDir;
  QByteArray previousConfig;
  bool hadConfig = false;
};

// The sides of an FDS file without its header, each up to its last non-zero byte.
std::vector<Bytes> fdsSides(const Bytes& file) {
  std::vector<Bytes> sides;
  size_t start = file.size() % kFdsSide == kFdsHeader ? kFdsHeader : 0;
  for (size_t at = start; at + kFdsSide <= file.size(); at += kFdsSide) {
    Bytes side(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + kFdsSide));
    while (!side.empty() && side.back() == 0) side.pop_back();
    sides.push_back(side);
  }
  return sides;
}

TEST_F(CliFlashTest, AddListSaveRemoveDump) {
  struct Game {
    std::string name;
    int sides;
    std::string file;
  } games[] = {{"alpha", 1, ""}, {"bravo", 2, ""}, {"charlie", 1, ""}};
  std::vector<std::string> add = {"flash", "add"};
  for (Game& g : games) add.push_back(g.file = image(g.name, g.sides));
  CliRun added = cli(add);
  ASSERT_EQ(added.status, 0) << added.err;

  QJsonObject list = json({"flash", "list", "--json"});
  QJsonArray listed = list["games"].toArray();
  ASSERT_EQ(listed.size(), 3) << QJsonDocument(list).toJson().toStdString();
  int used = 0;
  for (const Game& g : games) {
    auto found = std::find_if(listed.begin(), listed.end(), [&](const QJsonValue& v) {
      return v.toObject()["name"].toString().toStdString() == g.name + ".fds";
    });
    ASSERT_NE(found, listed.end()) << g.name;
    QJsonObject entry = found->toObject();
    EXPECT_EQ(entry["kind"].toString(), "fds") << g.name;
    EXPECT_EQ(entry["sides"].toInt(), g.sides) << g.name;
    EXPECT_EQ(entry["sectors"].toInt(), 16 * g.sides) << g.name;
    EXPECT_GE(entry["firstSector"].toInt(), 32) << g.name;
    used += 16 * g.sides;
  }
  EXPECT_EQ(list["capacitySectors"].toInt(), 96);
  EXPECT_EQ(list["usedSectors"].toInt(), used);
  EXPECT_EQ(list["freeSectors"].toInt(), 96 - used);

  CliRun plain = cli({"flash", "list"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("3 games, 64 of 96 sectors used, 32 free"), std::string::npos) << plain.out;

  for (const Game& g : games) {
    std::string out = folder + "/saved-" + g.name + ".fds";
    CliRun saved = cli({"flash", "save", g.name + ".fds", out});
    ASSERT_EQ(saved.status, 0) << g.name << ": " << saved.err;
    std::vector<Bytes> given = fdsSides(readFile(g.file));
    ASSERT_EQ(given.size(), static_cast<size_t>(g.sides)) << g.name;
    EXPECT_EQ(fdsSides(readFile(out)), given) << g.name;
  }

  // Games are named after their files.
  CliRun removed = cli({"flash", "remove", "bravo.fds", "alpha.fds"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(listedNames(), std::vector<std::string>{"charlie.fds"});

  // The dump: the menu area, then one 758-byte record per game.
  std::string dump = folder + "/flashdump.bin";
  ASSERT_EQ(cli({"flash", "dump", dump}).status, 0);
  EXPECT_EQ(readFile(dump).size(), 32768u + 758u);
  CliRun again = cli({"flash", "dump", dump});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists; give --force"), std::string::npos) << again.err;
  writeFile(dump, Bytes{1, 2, 3});
  EXPECT_EQ(cli({"flash", "dump", dump, "--force"}).status, 0);
  EXPECT_EQ(readFile(dump).size(), 32768u + 758u);
}

// A Game Doctor side takes 17 sectors; --saver adds a saver disk of 16, and
// only a game with one can be saved back.
TEST_F(CliFlashTest, GameDoctorWithAndWithoutSaver) {
  writeFile(folder + "/solo.A", gdSide(sideWithFiles({3000, 1000})));
  writeFile(folder + "/kept.A", gdSide(sideWithFiles({2000})));
  ASSERT_EQ(cli({"flash", "add", folder + "/solo.A"}).status, 0);
  ASSERT_EQ(cli({"flash", "add", "--saver", folder + "/kept.A"}).status, 0);
  struct Row {
    const char* name;
    const char* kind;
    int sectors;
  } rows[] = {{"solo.A", "gd", 17}, {"kept.A", "gd+saver", 33}};
  QJsonArray games = json({"flash", "list", "--json"})["games"].toArray();
  ASSERT_EQ(games.size(), 2);
  for (const Row& row : rows) {
    auto found = std::find_if(games.begin(), games.end(),
                              [&](const QJsonValue& v) { return v.toObject()["name"].toString() == row.name; });
    ASSERT_NE(found, games.end()) << row.name;
    EXPECT_EQ(found->toObject()["kind"].toString(), row.kind) << row.name;
    EXPECT_EQ(found->toObject()["sectors"].toInt(), row.sectors) << row.name;
  }
  CliRun solo = cli({"flash", "save", "solo.A", folder + "/solo-out.A"});
  EXPECT_EQ(solo.status, 1);
  EXPECT_NE(solo.err.find("'solo.A' is a game without its saver disk"), std::string::npos) << solo.err;
  EXPECT_FALSE(std::filesystem::exists(folder + "/solo-out.A"));
  CliRun kept = cli({"flash", "save", "kept.A", folder + "/kept-out.A"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(std::filesystem::exists(folder + "/kept-out.A"));
}

// A QD image is added as the FDS image of its sides: saved back, it is one.
TEST_F(CliFlashTest, AQdImageIsAddedAsItsFdsSides) {
  const std::vector<SideSpec> sides = {sideWithFiles({3000}), sideWithFiles({500}, 1)};
  writeFile(folder + "/game.qd", qdFile(sides));
  CliRun added = cli({"flash", "add", folder + "/game.qd"});
  ASSERT_EQ(added.status, 0) << added.err;
  QJsonArray games = json({"flash", "list", "--json"})["games"].toArray();
  ASSERT_EQ(games.size(), 1);
  EXPECT_EQ(games[0].toObject()["kind"].toString(), "fds");
  EXPECT_EQ(games[0].toObject()["sides"].toInt(), 2);
  CliRun saved = cli({"flash", "save", "game.qd", folder + "/back.fds"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(readFile(folder + "/back.fds"), fdsFile(sides, true));
}

// Every failure is one clear line, its exit status, and changes nothing.
TEST_F(CliFlashTest, FailuresChangeNothing) {
  ASSERT_EQ(cli({"flash", "add", image("alpha", 1)}).status, 0);
  writeFile(folder + "/notes.fds", Bytes(5000, 'x'));
  std::string taken = folder + "/taken.fds";
  writeFile(taken, Bytes{9});
  const Bytes flashBefore = readFile(gadgetDir + "/flash.bin");
  expectCliCases({
      {{"flash", "add", folder + "/notes.fds"}, 1, "notes.fds is not a disk image."},
      {{"flash", "add", folder + "/missing.fds"}, 1, "missing.fds' is not a file"},
      // 112 sectors: more than the 80 left.
      {{"flash", "add", image("bravo", 7)}, 1, "bravo.fds needs 112 sectors of flash; 80 are free."},
      {{"flash", "add", image("charlie", 16)}, 1, "a game can take at most 255 sectors"},
      // A good file with a refused one: neither is written.
      {{"flash", "add", image("delta", 1), image("echo", 6)}, 1, "echo.fds needs 96 sectors"},
      {{"flash", "remove", "alpha.fds", "zulu"}, 1, "no game named 'zulu' on the gadget"},
      {{"flash", "save", "zulu", folder + "/z.fds"}, 1, "no game named 'zulu'"},
      {{"flash", "save", "alpha.fds", taken}, 1, "taken.fds' exists; give --force"},
      {{"flash"}, 2, "no flash command given (see 'lorikeet-cli flash --help')"},
      {{"flash", "erase"}, 2, "unknown flash command 'erase'"},
      {{"flash", "save", "alpha.fds"}, 2, "wrong number of arguments for 'flash save'"},
      {{"flash", "list", "--saver"}, 2, "unknown option '--saver'"},
      {{"info", "now"}, 2, "unexpected 'now'"},
      {{"firmware"}, 2, "no firmware command given"},
      {{"firmware", "downgrade"}, 2, "unknown firmware command 'downgrade'"},
  }, {"--virtual-gadget", gadgetDir});
  EXPECT_EQ(listedNames(), std::vector<std::string>{"alpha.fds"});
  EXPECT_TRUE(readFile(gadgetDir + "/flash.bin") == flashBefore);
  EXPECT_EQ(readFile(taken), Bytes{9});
}

// In folder mode the gadget says what the console would boot; after each
// Apply that is the library just written, never the one before it.
TEST_F(CliFlashTest, TheBootLineNamesTheLibraryJustWritten) {
  auto lastBootLine = [](const std::string& err) {
    size_t at = err.rfind("the virtual gadget now boots ");
    return at == std::string::npos ? std::string("(none)") : err.substr(at, err.find('\n', at) - at);
  };
  struct Step {
    std::vector<std::string> files;
    const char* boots;
  } steps[] = {
      {{"alpha"}, "the virtual gadget now boots the game at sector 32"},
      {{"bravo", "charlie"}, "the virtual gadget now boots the menu in flash (3 games)"},
      {{"delta"}, "the virtual gadget now boots the menu in flash (4 games)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.boots);
    std::vector<std::string> add = {"flash", "add"};
    for (const std::string& name : step.files) add.push_back(image(name, 1));
    CliRun run = cli(add);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(lastBootLine(run.err), step.boots) << run.err;
  }
}

// With the window's settings key there the background eraser runs, and the
// command ends as the Flash tab closes: eraser stopped, erased map kept.
TEST_F(CliFlashTest, KeepsTheErasedMapAsTheFlashTabDoes) {
  std::string key = folder + "/config/Lorikeet/Software/Lorikeet.ini";
  std::filesystem::create_directories(std::filesystem::path(key).parent_path());
  writeFile(key, Bytes{'[', 'G', 'e', 'n', 'e', 'r', 'a', 'l', ']', '\n'});
  CliRun run = cli({"flash", "add", image("alpha", 1)});
  EXPECT_EQ(run.status, 0) << run.err;
  Bytes ini = readFile(key);
  EXPECT_NE(std::string(ini.begin(), ini.end()).find("LK-000001="), std::string::npos);
}

// This test program stands for a window working on the gadget: it holds the
// gadget's lock, and the command line must leave the gadget alone.
TEST_F(CliFlashTest, ASecondProgramIsRefusedAndChangesNothing) {
  ASSERT_EQ(cli({"flash", "add", image("alpha", 1)}).status, 0);
  const Bytes flash = readFile(gadgetDir + "/flash.bin");
  const std::string before = lockFolder();
  setLockFolder(gadgetDir);
  ASSERT_TRUE(lockGadget("LK-000001")) << lockError();
  const std::string held = "lorikeet-cli: The gadget LK-000001 is in use by another Lorikeet program (process " +
                           std::to_string(QCoreApplication::applicationPid()) + ")\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"flash", "add", image("bravo", 1)},
                                        {"flash", "remove", "alpha.fds"}, {"firmware", "update", "--yes"}}) {
    CliRun run = cli(args);
    EXPECT_EQ(run.status, 1) << args[1];
    EXPECT_EQ(run.err, held) << args[1];
  }
  EXPECT_EQ(readFile(gadgetDir + "/flash.bin"), flash);
  // The holder ends; its lock file stays behind and binds no one.
  releaseGadgetLock();
  setLockFolder(before);
  EXPECT_TRUE(std::filesystem::exists(gadgetDir + "/lorikeet-LK-000001.lock"));
  CliRun after = cli({"flash", "add", image("bravo", 1)});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(listedNames(), (std::vector<std::string>{"alpha.fds", "bravo.fds"}));
}

// Output into a pipe whose reader has gone ('| true', '| head') ends the
// work as Ctrl+C does and the program with status 1, never with SIGPIPE.
TEST_F(CliFlashTest, OutputIntoAClosedPipeFailsAndChangesNothing) {
  std::string alpha = image("alpha", 1);
  ASSERT_EQ(cli({"flash", "add", alpha}).status, 0);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"flash", "list"}, {"flash", "list", "--json"}, {"info", "--json"}, {"hash", alpha}, {"--help"}}) {
    std::vector<std::string> all = {"--virtual-gadget", gadgetDir};
    all.insert(all.end(), args.begin(), args.end());
    CliRun run = runCliIntoClosedPipe(all, 0, false);
    EXPECT_EQ(run.status, 1) << args[0] << " " << args[1] << ": " << run.err;
  }
  EXPECT_EQ(listedNames(), std::vector<std::string>{"alpha.fds"});
}

TEST_F(CliFlashTest, AnApplyWhoseProgressCannotBeWrittenEndsAfterItsGame) {
  std::vector<std::string> args = {"--virtual-gadget", gadgetDir, "flash", "add"};
  std::vector<std::string> names;
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    args.push_back(image(name, 1, 20000));
    names.push_back(std::string(name) + ".fds");
  }
  // With the window's settings key the eraser runs and its map is kept.
  std::string key = folder + "/config/Lorikeet/Software/Lorikeet.ini";
  std::filesystem::create_directories(std::filesystem::path(key).parent_path());
  writeFile(key, Bytes{'[', 'G', 'e', 'n', 'e', 'r', 'a', 'l', ']', '\n'});
  // 'flash add ... 2>&1 | head -3': the third line is the progress at 20%,
  // in the second of the five games.
  CliRun run = runCliIntoClosedPipe(args, 3, true);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  Bytes ini = readFile(key);
  EXPECT_NE(std::string(ini.begin(), ini.end()).find("LK-000001="), std::string::npos) << "the erased map was kept";
  // The games written are the first ones in list order, the last of them
  // whole, and the menu and the directory agree on them.
  std::vector<std::string> listed = listedNames();
  std::sort(listed.begin(), listed.end());
  ASSERT_GE(listed.size(), 1u) << run.out;
  EXPECT_LT(listed.size(), names.size()) << run.out;
  EXPECT_EQ(listed, std::vector<std::string>(names.begin(), names.begin() + static_cast<long>(listed.size())));
  for (size_t i = 0; i < listed.size(); ++i) {
    std::string out = folder + "/back-" + listed[i];
    ASSERT_EQ(cli({"flash", "save", listed[i], out}).status, 0) << listed[i];
    EXPECT_EQ(fdsSides(readFile(out)), fdsSides(readFile(args[4 + i]))) << listed[i];
  }
}

// Two games of one name: save and remove refuse the name and list both
// with their IDs, which name each alone, as 'flash list' shows them.
TEST_F(CliFlashTest, GamesOfOneNameAreNamedByTheirFirstSector) {
  std::string first = image("same", 1, 1000);
  ASSERT_EQ(cli({"flash", "add", first}).status, 0);
  std::filesystem::create_directories(folder + "/other");
  std::string second = folder + "/other/same.fds";
  std::filesystem::copy_file(image("second", 2, 2000), second);
  ASSERT_EQ(cli({"flash", "add", second}).status, 0);

  std::vector<std::pair<std::string, int>> games;  // id, sides
  for (const auto& game : json({"flash", "list", "--json"})["games"].toArray()) {
    QJsonObject entry = game.toObject();
    EXPECT_EQ(entry["name"].toString(), "same.fds");
    std::string id = std::string("@").append(std::to_string(entry["firstSector"].toInt()));
    EXPECT_EQ(entry["id"].toString().toStdString(), id);
    games.emplace_back(entry["id"].toString().toStdString(), entry["sides"].toInt());
  }
  ASSERT_EQ(games.size(), 2u);
  std::sort(games.begin(), games.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  CliRun plain = cli({"flash", "list"});
  for (const auto& [id, sides] : games)
    EXPECT_NE(plain.out.find(id + std::string(7 - id.size() + 1, ' ') + "same.fds"), std::string::npos) << plain.out;

  const Bytes flashBefore = readFile(gadgetDir + "/flash.bin");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"flash", "save", "same.fds", folder + "/out.fds"}, {"flash", "remove", "same.fds"},
           {"flash", "remove", games[0].first, "same.fds"}}) {
    CliRun refused = cli(args);
    EXPECT_EQ(refused.status, 1) << args[1];
    EXPECT_NE(refused.err.find("lorikeet-cli: 2 games are named 'same.fds'; name one by its first sector:\n"),
              std::string::npos)
        << refused.err;
    for (const auto& [id, sides] : games)
      EXPECT_NE(refused.err.find("  " + id), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/out.fds"));
  EXPECT_TRUE(readFile(gadgetDir + "/flash.bin") == flashBefore);

  // By its ID each game is one: the two-side one is the second file.
  ASSERT_EQ(cli({"flash", "save", games[1].first, folder + "/out.fds"}).status, 0);
  EXPECT_EQ(fdsSides(readFile(folder + "/out.fds")), fdsSides(readFile(second)));
  CliRun removed = cli({"flash", "remove", games[1].first});
  ASSERT_EQ(removed.status, 0) << removed.err;
  ASSERT_EQ(cli({"flash", "save", "same.fds", folder + "/left.fds"}).status, 0);
  EXPECT_EQ(fdsSides(readFile(folder + "/left.fds")), fdsSides(readFile(first)));
  CliRun unknown = cli({"flash", "remove", "@33"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no game named '@33'"), std::string::npos) << unknown.err;
}

TEST_F(CliFlashTest, NoGadget) {
  writeFile(gadgetDir + "/unplugged", Bytes{});
  for (std::vector<std::string> args : {std::vector<std::string>{"info"}, {"flash", "list"}, {"firmware", "update"}}) {
    CliRun run = cli(args);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, "lorikeet-cli: Device not found.\n") << args[0];
  }
  std::filesystem::remove(gadgetDir + "/unplugged");
  writeFile(gadgetDir + "/release", {'z', 'z'});
  CliRun broken = cli({"info"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("does not hold a release number"), std::string::npos) << broken.err;
}

// A faults file in the gadget's folder: one refusal is asked again and the
// command works; a gadget pulled out or refusing everything fails it; a line
// that is no fault stops the start with its number. The flash never changes.
TEST_F(CliFlashTest, AFaultsFileInTheFolderRefusesOrUnplugsAtItsRequests) {
  const Bytes flash = readFile(gadgetDir + "/flash.bin");
  struct Row {
    const char* faults;
    int status;
    const char* said;  // part of standard error
  } rows[] = {
      {"refuse 8\n", 0, ""},
      {"# a pulled cable\n\nunplug 8\n", 1, "the gadget's library could not be read"},
      {"refuse 1-5000\n", 1, ""},
      {"refuse ten\n", 1, "faults' line 1 is not a fault"},
      {"refuse 3\nunplug 2-3\n", 1, "faults' line 2 is not a fault"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.faults);
    std::ofstream(gadgetDir + "/faults", std::ios::binary) << row.faults;
    CliRun run = cli({"flash", "list"});
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.said), std::string::npos) << run.err;
    EXPECT_EQ(readFile(gadgetDir + "/flash.bin"), flash);
  }
}

TEST_F(CliFlashTest, Info) {
  ASSERT_EQ(cli({"flash", "add", image("alpha", 2)}).status, 0);
  QJsonObject info = json({"info", "--json"});
  EXPECT_EQ(info["identity"].toString(), "Lorikeet LK-000001");
  EXPECT_EQ(info["serialNumber"].toString(), "LK-000001");
  EXPECT_EQ(info["flashBytes"].toInt(), kTinyFlash);
  EXPECT_EQ(info["flashChip"].toString(), "1340EF");
  EXPECT_EQ(info["firmwareVersion"].toInt(), 0x80);
  EXPECT_EQ(info["toolFirmwareVersion"].toInt(), 0x80);
  EXPECT_EQ(info["layoutVersion"].toInt(), 3);
  EXPECT_EQ(info["boardRevision"].toInt(), 2);
  EXPECT_TRUE(info["libraryReadable"].toBool());
  EXPECT_EQ(info["games"].toInt(), 1);
  EXPECT_EQ(info["capacitySectors"].toInt(), 96);
  EXPECT_EQ(info["usedSectors"].toInt(), 32);
  EXPECT_EQ(info["freeSectors"].toInt(), 64);

  CliRun plain = cli({"info"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  for (const char* line : {"Gadget:    Lorikeet LK-000001\n", "Flash:     512 KB, chip 1340EF\n",
                           "Firmware:  0x80 (the tool's: 0x80)\n", "Board:     revision 2\n",
                           "Library:   1 games, 32 of 96 sectors used, 64 free"})
    EXPECT_NE(plain.out.find(line), std::string::npos) << line << "\n" << plain.out;
}

// A gadget on firmware 2 (which the update asks about) and on the tool's own.
TEST_F(CliFlashTest, FirmwareUpdate) {
  writeFile(gadgetDir + "/release", {'0', '3', '0', '2', '\n'});
  CliRun unanswered = cli({"firmware", "update"});
  EXPECT_EQ(unanswered.status, 2);
  EXPECT_NE(unanswered.err.find("all games will be erased. Continue?\" and no one is at the terminal; give --yes"),
            std::string::npos)
      << unanswered.err;
  // Another firmware's library is converted by the update, never scanned
  // (and tidied) before it.
  const Bytes flashBefore = readFile(gadgetDir + "/flash.bin");
  QJsonObject old = json({"info", "--json"});
  EXPECT_EQ(old["firmwareVersion"].toInt(), 2);
  EXPECT_FALSE(old["libraryReadable"].toBool());
  EXPECT_TRUE(readFile(gadgetDir + "/flash.bin") == flashBefore);
  // Everything but info and the update itself asks for the update first.
  std::string game = image("alpha", 1);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"flash", "list"}, {"disk", "read", folder + "/read.fds"}, {"disk", "write", game}, {"pcload", game}}) {
    CliRun refused = cli(args);
    EXPECT_EQ(refused.status, 1) << args[0] << " " << args[1];
    EXPECT_EQ(refused.err,
              "lorikeet-cli: the gadget runs firmware 0x02, not the tool's 0x80; run 'lorikeet-cli firmware update' "
              "first\n")
        << args[0] << " " << args[1];
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "/read.fds"));
  EXPECT_TRUE(readFile(gadgetDir + "/flash.bin") == flashBefore);

  CliRun updated = cli({"firmware", "update", "--yes"});
  EXPECT_EQ(updated.status, 0) << updated.err;
  EXPECT_NE(updated.err.find("The gadget now runs firmware 0x80."), std::string::npos) << updated.err;
  EXPECT_EQ(json({"info", "--json"})["firmwareVersion"].toInt(), 0x80);
  // The gadget keeps its new release in the same bytes on every system.
  EXPECT_EQ(readFile(gadgetDir + "/release"), (Bytes{'0', '3', '8', '0', '\n'}));

  CliRun current = cli({"firmware", "update"});
  EXPECT_EQ(current.status, 0) << current.err;
  EXPECT_NE(current.err.find("already runs the tool's firmware"), std::string::npos) << current.err;
}


// The bytes of a journal the tool writes for the test's gadget (or, with
// serial, for another), as an update cut off after its install leaves it.
Bytes journalBytes(const std::string& gadgetDir, const std::string& serial) {
  const std::string before = journalFolder();
  const std::string folder = gadgetDir + "/made-" + serial;
  setJournalFolder(folder);
  UpdateJournal journal;
  journal.serial = serial;
  journal.oldFirmware = 0x80;
  journal.oldLayout = 3;
  journal.stage = UpdateStage::Restored;
  journal.backup.assign(8192, 0x5A);
  journal.pendingAddress = 0x30000;
  journal.pendingSector.assign(4096, 0xA5);
  std::string error;
  EXPECT_TRUE(saveUpdateJournal(journal, error)) << error;
  Bytes bytes = readFile(journalPath(serial));
  setJournalFolder(before);
  std::filesystem::remove_all(folder);
  return bytes;
}

// The journal's fields: magic and format 0-4, stage 5, versions 6-7, the
// serial 8-20, the backup 21-8216, block 0 8217-8224, the pending sector
// 8225-12328, the checksum 12329-12332.
constexpr size_t kJournalSize = 12333;

// A spoilt journal under the gadget's own name: show says as much as can be
// read and where it stops; set-aside keeps it whole under the first free
// .damaged-N; the flash never changes, and the library works again after.
TEST_F(CliFlashTest, ASpoiltJournalIsShownAndSetAsideWithTheFlashUntouched) {
  // An empty library keeps the test fast: adding a game takes a second.
  const Bytes sound = journalBytes(gadgetDir, "LK-000001");
  ASSERT_EQ(sound.size(), kJournalSize);
  auto cut = [&sound](size_t length) { return Bytes(sound.begin(), sound.begin() + static_cast<long>(length)); };
  Bytes flipped = sound;
  flipped[100] ^= 0x04;
  Bytes garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  struct Spoilt {
    const char* what;
    Bytes bytes;
    std::vector<std::string> shown;  // parts of what show prints
    bool earlierAside;               // a .damaged-1 is there already and must stay as it is
  };
  const std::vector<Spoilt> cases = {
      {"empty", cut(0), {"Serial:         (not readable)", "reading stops at byte 0: it does not start as a journal"}, false},
      {"cut after its stage", cut(6),
       {"Stage:          displaced flash put back (3)", "Old firmware:   (not readable)",
        "reading stops at byte 6: it ends before the old firmware and layout"}, true},
      {"cut in its backup", cut(5000),
       {"Serial:         LK-000001", "Old firmware:   0x80", "Backup:         (not readable)",
        "reading stops at byte 21: the copy of the displaced flash runs past the end"}, false},
      {"cut in its checksum", cut(kJournalSize - 2),
       {"Backup:         8192 bytes", "Pending sector: 4096 bytes for 0x30000",
        "reading stops at byte 12329: it ends before its checksum"}, false},
      {"garbage", garbage, {"reading stops at byte 0: it does not start as a journal"}, false},
      {"one bit flipped", flipped, {"Block 0:        none", "reading stops at byte 12329: its checksum does not match"},
       false},
      {"another gadget's", journalBytes(gadgetDir, "LK-000002"),
       {"Serial:         LK-000002", "reading stops at byte 12333: it is the journal of LK-000002, not of LK-000001"},
       false},
  };
  // As the program names it: joined by the system's own separator.
  const std::string journal = utf8Of(pathOf(gadgetDir) / "update-LK-000001.journal");
  const Bytes flashBefore = readFile(gadgetDir + "/flash.bin");
  for (const Spoilt& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(journal, c.bytes);
    const Bytes earlier{'k', 'e', 'p', 't'};
    if (c.earlierAside) writeFile(journal + ".damaged-1", earlier);
    CliRun shown = cli({"firmware", "journal", "show"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_NE(shown.out.find("State:          damaged; "), std::string::npos) << shown.out;
    for (const std::string& part : c.shown) EXPECT_NE(shown.out.find(part), std::string::npos) << part << "\n" << shown.out;

    CliRun aside = cli({"firmware", "journal", "set-aside", "--yes"});
    const std::string keptAs = journal + (c.earlierAside ? ".damaged-2" : ".damaged-1");
    EXPECT_EQ(aside.status, 0) << aside.err;
    EXPECT_NE(aside.err.find("The journal is kept as " + keptAs + ".\n"), std::string::npos) << aside.err;
    EXPECT_NE(aside.err.find("The library can be used again (0 games).\n"), std::string::npos) << aside.err;
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(readFile(keptAs), c.bytes);
    if (c.earlierAside) {
      EXPECT_EQ(readFile(journal + ".damaged-1"), earlier);
    }
    EXPECT_TRUE(readFile(gadgetDir + "/flash.bin") == flashBefore);

    CliRun listed = cli({"flash", "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("0 games, 0 of 96 sectors used"), std::string::npos) << listed.out;
    for (const auto& entry : std::filesystem::directory_iterator(gadgetDir))
      if (entry.path().filename().string().find(".damaged-") != std::string::npos)
        std::filesystem::remove(entry.path());
  }
}

// What holds the library says what it means and the way out; without a
// terminal or --yes nothing is set aside, and a sound journal never is.
TEST_F(CliFlashTest, ADamagedJournalNamesTheWayOutAndIsSetAsideOnlyWhenAnswered) {
  // As the program names it: joined by the system's own separator.
  const std::string journal = utf8Of(pathOf(gadgetDir) / "update-LK-000001.journal");
  const Bytes spoilt = Bytes(40, 0x00);
  writeFile(journal, spoilt);
  const Bytes flashBefore = readFile(gadgetDir + "/flash.bin");
  CliRun held = cli({"flash", "list"});
  EXPECT_EQ(held.status, 1);
  for (const std::string& part :
       {"The firmware update's journal " + journal + " is damaged (it does not start as a journal does (LKUJ)): "
        "the saved state of the interrupted update cannot be read",
        std::string("lorikeet-cli firmware journal show"), std::string("lorikeet-cli firmware journal set-aside"),
        std::string("An interrupted firmware update must be finished first")})
    EXPECT_NE(held.err.find(part), std::string::npos) << part << "\n" << held.err;

  CliRun unanswered = cli({"firmware", "journal", "set-aside"});
  EXPECT_EQ(unanswered.status, 2);
  for (const char* part : {"may hold the only copy of the 8 KB of flash the firmware image displaced (sectors 112 and 113)",
                           "no one is at the terminal; give --yes"})
    EXPECT_NE(unanswered.err.find(part), std::string::npos) << part << "\n" << unanswered.err;
  EXPECT_EQ(readFile(journal), spoilt);
  EXPECT_FALSE(std::filesystem::exists(journal + ".damaged-1"));
  EXPECT_TRUE(readFile(gadgetDir + "/flash.bin") == flashBefore);

  writeFile(journal, journalBytes(gadgetDir, "LK-000001"));
  CliRun sound = cli({"firmware", "journal", "set-aside", "--yes"});
  EXPECT_EQ(sound.status, 1);
  EXPECT_NE(sound.err.find("can be read: the next command that opens the gadget finishes the update from it"),
            std::string::npos)
      << sound.err;
  EXPECT_TRUE(std::filesystem::exists(journal));
  CliRun shown = cli({"firmware", "journal", "show"});
  EXPECT_NE(shown.out.find("State:          sound; "), std::string::npos) << shown.out;
}

}  // namespace
