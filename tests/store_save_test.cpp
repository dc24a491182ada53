// Games saved from the gadget's flash back to image files: the bytes of the
// file the game was made from, what a side that does not decode leaves, and
// files that cannot be created or a game that cannot be read.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "disk/image_files.h"
#include "store/game_io.h"
#include "store/game_save.h"
#include "store/scan.h"
#include "store/store_error.h"
#include "store_fixture.h"

namespace {

class SaveTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    folder = freshFolder(std::string("save-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    StoreTest::TearDown();
  }
  std::string at(const std::string& name) { return folder + "/" + name; }

  // The image file at path stored as the only game of an empty library.
  void store(const std::string& path) {
    std::vector<TrackSlot> slots;
    ImageKind kind;
    int sides = loadImageSides(path, false, slots, kind);
    ASSERT_GT(sides, 0);
    ASSERT_TRUE(scanGames(*connection));
    ASSERT_TRUE(writeGame(*connection, slots.data(), path, sides, kind, nullptr));
    ASSERT_TRUE(scanGames(*connection));
    ASSERT_EQ(gameTable().count, 1);
  }
  const GameEntry& game() { return gameTable().games[0]; }

  // A block of side j goes bad in the flash: its disk information block's checksum fails.
  void corruptSide(int j) { gadget::chip().memory[size_t(game().sectors[j][0]) * 4096 + 256 + 20] ^= 0x55; }

  std::string folder;
};

int filesIn(const std::string& folder) {
  int n = 0;
  for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

SideSpec sideNumber(int n) {
  SideSpec side = sideWithFiles({100 + 50 * n, 3000, 7}, static_cast<uint8_t>(n & 1),
                                static_cast<uint8_t>(n / 2));
  side.game = "SV" + std::to_string(n) + "X";
  return side;
}

TEST_F(SaveTest, SavesTheBytesTheGameWasMadeFromUntilASideFailsToDecode) {
  std::vector<SideSpec> three = {sideNumber(0), sideNumber(1), sideNumber(2)};
  Bytes firstOnly = fdsFile({three[0]}, true);
  SideSpec saver = sideWithFiles({40, 900});
  saver.maker = 'S';
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, Bytes>> files;  // the first is the game
    int corrupt;  // the side to damage in the flash, -1 for none
    bool result;
    Bytes saved;
    std::string error;
  } rows[] = {
      {"FDS, two sides", {{"two.fds", fdsFile({three[0], three[1]}, true)}}, -1, true,
       fdsFile({three[0], three[1]}, true), ""},
      {"FDS without a header in the file", {{"bare.fds", fdsFile({three[2]}, false)}}, -1, true,
       fdsFile({three[2]}, true), ""},
      {"FDS, second of three fails", {{"three.fds", fdsFile(three, true)}}, 1, false, firstOnly,
       "Side 2 of 3 of three.fds could not be decoded"},
      {"FDS, third of three fails", {{"late.fds", fdsFile(three, true)}}, 2, false,
       fdsFile({three[0], three[1]}, true), "Side 3 of 3 of late.fds could not be decoded"},
      {"Game Doctor with its save side: the save side alone",
       {{"GAME.A", gdSide(three[0])}, {"GAME.B", gdSide(three[1])}, {"GAME.S", gdSide(saver)}},
       -1, true, gdSide(saver), ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    resetStoreModules();
    useChip(tinyChip());
    for (const auto& [name, bytes] : row.files) writeFile(at(name), bytes);
    ASSERT_NO_FATAL_FAILURE(store(at(row.files[0].first)));
    if (row.corrupt >= 0) corruptSide(row.corrupt);
    // An older file of the name: a whole game replaces it, part of one goes beside it.
    std::string target = at("saved.out");
    const Bytes old = {'o', 'l', 'd'};
    writeFile(target, old);
    std::string trace = traceOf([&] { EXPECT_EQ(saveGame(*connection, target, game(), nullptr), row.result); });
    EXPECT_NE(trace.find("Writing " + target + "\n"), std::string::npos) << trace;
    Bytes saved = readFile(row.result ? target : target + ".partial");
    EXPECT_EQ(saved.size(), row.saved.size());
    EXPECT_TRUE(saved == row.saved);
    std::string error = storeError();
    EXPECT_EQ(error.substr(0, row.error.size()), row.error);
    if (!row.result) {
      EXPECT_EQ(readFile(target), old);
      EXPECT_NE(error.find("kept in " + target + ".partial, and " + target + " was not written"), std::string::npos)
          << error;
    }
    // No temporary file left.
    EXPECT_EQ(filesIn(folder), static_cast<int>(row.files.size()) + (row.result ? 1 : 2));
  }
  // Two FDS sides and the header: 16 + 2 x 65,500 bytes, 2 in byte 4.
  EXPECT_EQ(rows[0].saved.size(), 131016u);
  EXPECT_EQ(rows[0].saved[4], 2);
}

TEST_F(SaveTest, AFailureBeforeAnySideIsSavedLeavesAnOlderFileAsItWas) {
  Bytes old = {'o', 'l', 'd'};
  std::string longName = std::string(250, 'n');  // no room for the temporary file's suffix
  struct Row {
    const char* name;
    std::string target;  // under the test's folder
    bool existing;
    int corrupt;
    bool unplug;
    std::string trace;   // a line the trace must hold
    std::string error;   // the start of the store's error
  } rows[] = {
      {"folder missing", "missing/game.fds", false, -1, false, "Can't create %s\n", "Can't create %s: "},
      {"name too long to be created beside", longName, true, -1, false, "Can't create %s\n",
       "Can't create %s: "},
      {"gadget gone", "game.fds", true, -1, true, "Writing %s\n", "two.fds could not be read from the gadget: "},
      {"first side does not decode", "game.fds", true, 0, false, "Writing %s\n",
       "Side 1 of 2 of two.fds could not be decoded"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    resetStoreModules();
    useChip(tinyChip());
    writeFile(at("two.fds"), fdsFile({sideNumber(0), sideNumber(1)}, true));
    ASSERT_NO_FATAL_FAILURE(store(at("two.fds")));
    std::string target = at(row.target);
    if (row.existing) writeFile(target, old);
    if (row.corrupt >= 0) corruptSide(row.corrupt);
    if (row.unplug) gadget::unplug();
    auto withPath = [&](std::string text) {
      size_t p = text.find("%s");
      return p == std::string::npos ? text : text.replace(p, 2, target);
    };
    std::string trace = traceOf([&] { EXPECT_FALSE(saveGame(*connection, target, game(), nullptr)); });
    EXPECT_NE(trace.find(withPath(row.trace)), std::string::npos) << trace;
    EXPECT_EQ(std::string(storeError()).substr(0, withPath(row.error).size()), withPath(row.error));
    EXPECT_EQ(std::filesystem::exists(target), row.existing);
    if (row.existing) {
      EXPECT_EQ(readFile(target), old);
    }
    EXPECT_EQ(filesIn(folder), row.existing ? 2 : 1);  // the game's file and the target, no temporary file
  }
}

}  // namespace
