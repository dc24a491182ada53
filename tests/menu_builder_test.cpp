// The menu disk as the builder makes it and the virtual gadget boots it: the
// gadget decodes and checks the menu side with its own decoder.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/port.h"
#include "gadget/gadget.h"
#include "menu_harness.h"
#include "store/menu_builder.h"
#include "store/scan.h"
#include "store/store_error.h"
#include "store/store_message.h"
#include "device/request_retry.h"
#include "store_fixture.h"

namespace {

struct Game {
  int sector;
  std::string name;
};

GameEntry entryOf(const Game& game) {
  GameEntry entry{};
  entry.sectors[0][0] = static_cast<uint16_t>(game.sector);
  std::strncpy(entry.name, game.name.c_str(), kNameSize - 1);
  return entry;
}

void buildMenu(const std::vector<Game>& games) {
  menuBegin();
  for (const Game& g : games) menuAddGame(entryOf(g));
}

// The list bytes the menu side holds from offset 94, up to and including the
// list's end.
Bytes listBytes() {
  const DiskSide& side = menuSide();
  int size = side[90] | (side[91] << 8);
  return Bytes(side.begin() + 94, side.begin() + 94 + size);
}

Bytes flashMenuArea() {
  const std::vector<uint8_t>& memory = gadget::chip().memory;
  return Bytes(memory.begin() + 0x10000, memory.begin() + 0x20000);
}

class MenuBuilderTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    useChip(gadget::Config{});  // 16 MB: the menu area at 0x10000
  }
};

TEST_F(MenuBuilderTest, OneGameOrNoneGetsABootPayloadAndLeavesTheFlashAlone) {
  struct Row {
    std::vector<Game> games;
    gadget::BootKind boot;
    Bytes payload;
    std::string description;
  } rows[] = {
      {{}, gadget::BootKind::Nothing, {0xFF, 0x00}, "no game"},
      {{{32, "Only.fds"}}, gadget::BootKind::Game, {0x00, 0x20}, "the game at sector 32"},
      {{{0x1234, "Far"}}, gadget::BootKind::Game, {0x12, 0x34}, "the game at sector 4660"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.games.size());
    Bytes before = flashMenuArea();
    buildMenu(row.games);
    ASSERT_TRUE(menuFinish(*connection, Port{}));
    EXPECT_EQ(Bytes(gadget::ramImage().begin(), gadget::ramImage().begin() + 2), row.payload);
    EXPECT_EQ(gadget::bootChoice().kind, row.boot);
    EXPECT_EQ(gadget::describeBoot(gadget::bootChoice()), row.description);
    EXPECT_EQ(flashMenuArea(), before);
  }
}

TEST_F(MenuBuilderTest, TitlesAreTheNameCutAtItsLastDotInAtMostThirtyAsciiBytes) {
  struct Row {
    std::string name;
    std::string title;
  } rows[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789.fds", "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"},
      {"Some.Game.fds", "Some.Game"},
      {"No dot at all", "No dot at all"},
      {"Exactly thirty characters long.A", "Exactly thirty characters long"},
      {".fds", ""},
      {"", ""},
      {"Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.fds", "Caf? ?? ?"},
      {"Tab\there\x7F.fds", "Tab?here?"},
      {"Bad \xFF\xC3 bytes.fds", "Bad ?? bytes"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    buildMenu({{0x0123, row.name}});
    Bytes expected{0x01, 0x23};
    expected.insert(expected.end(), row.title.begin(), row.title.end());
    expected.push_back(0xFF);
    const DiskSide& side = menuSide();
    EXPECT_EQ(Bytes(side.begin() + 94, side.begin() + 94 + expected.size()), expected);
  }
}

TEST_F(MenuBuilderTest, TwoGamesMakeAMenuSideTheGadgetBootsFromFlash) {
  buildMenu({{32, "AB.fds"}, {48, "CDE"}});
  ASSERT_TRUE(menuFinish(*connection, Port{})) << storeError();
  EXPECT_EQ(listBytes(), (Bytes{0x00, 0x20, 0x41, 0x42, 0xFF, 0x00, 0x30, 0x43, 0x44, 0x45, 0xFF, 0xFF}));
  const DiskSide& side = menuSide();
  EXPECT_EQ(side[90], 12);
  EXPECT_EQ(side[91], 0);
  EXPECT_EQ(side[16], 0x01);
  EXPECT_EQ(side[17], 0xA5);

  Bytes area = flashMenuArea();
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 14),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x01, 0xFF, 0xFF, 0x10, 0x03, 0x00, 0x10, 0x00, 0x11}));
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(area[10 + 2 * i], 0x00);
    EXPECT_EQ(area[11 + 2 * i], 0x10 + i);
  }
  EXPECT_TRUE(std::all_of(area.begin() + 42, area.begin() + 256, [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(area[256 + 423], 0x00);
  EXPECT_EQ(area[256 + 424], 0x00);

  // The boot payload is emptied: the gadget boots the menu in flash, and its
  // own decoder reads back the side the builder made, byte for byte.
  gadget::BootChoice boot = gadget::bootChoice();
  ASSERT_EQ(boot.kind, gadget::BootKind::FlashMenu) << boot.why;
  EXPECT_TRUE(Bytes(boot.menu.begin(), boot.menu.end()) == Bytes(side.begin(), side.end()));
  EXPECT_EQ(gadget::describeBoot(boot), "the menu in flash (2 games)");
  // The tail carries the menu program as file 3, loaded to end at 0xDFFF.
  int file3 = 94 + 12;
  EXPECT_EQ(std::string(side.begin() + file3 + 3, side.begin() + file3 + 11), "Lorikeet");
}

TEST_F(MenuBuilderTest, FiveHundredTwelveLongTitlesFitTheMenu) {
  std::vector<Game> games;
  for (int i = 0; i < 512; ++i) games.push_back({32 + 16 * i, "Game number " + std::to_string(1000 + i) + " with a long title.fds"});
  buildMenu(games);
  ASSERT_TRUE(menuFinish(*connection, Port{})) << storeError();
  gadget::BootChoice boot = gadget::bootChoice();
  ASSERT_EQ(boot.kind, gadget::BootKind::FlashMenu) << boot.why;
  EXPECT_EQ(listBytes().size(), 512u * 33 + 1);
  EXPECT_EQ(gadget::describeBoot(boot), "the menu in flash (512 games)");
  // The last record, as the gadget read it back.
  int last = 94 + 511 * 33;
  EXPECT_EQ(boot.menu[last], (32 + 16 * 511) >> 8);
  EXPECT_EQ(boot.menu[last + 1], (32 + 16 * 511) & 0xFF);
  EXPECT_EQ(std::string(boot.menu.begin() + last + 2, boot.menu.begin() + last + 32), "Game number 1511 with a long t");
}

TEST_F(MenuBuilderTest, PageErasableGadgetsTakeASmallMenuAsPayloadAndRefuseABigOne) {
  useChip(tinyPageErasableChip());
  std::vector<std::string> warnings;
  Port port;
  port.askMessage = [&](const MessageRequest& request) {
    warnings.push_back(request.caption + ": " + request.text);
    EXPECT_EQ(request.purpose, Purpose::StoreWarning);
    EXPECT_EQ(request.buttons, MessageButtons::Ok);
    return Answer::Ok;
  };
  Bytes flashBefore = gadget::chip().memory;

  buildMenu({{0, "First"}, {16, "Second"}});
  ASSERT_TRUE(menuFinish(*connection, port)) << storeError();
  gadget::BootChoice boot = gadget::bootChoice();
  ASSERT_EQ(boot.kind, gadget::BootKind::UploadedMenu) << boot.why;
  EXPECT_EQ(Bytes(boot.menu.begin() + 94, boot.menu.begin() + 94 + 16),
            (Bytes{0, 0, 'F', 'i', 'r', 's', 't', 0xFF, 0, 16, 'S', 'e', 'c', 'o', 'n', 'd'}));
  EXPECT_TRUE(warnings.empty());

  std::vector<Game> many;
  for (int i = 0; i < 200; ++i) many.push_back({i, "Title " + std::to_string(i)});
  buildMenu(many);
  EXPECT_FALSE(menuFinish(*connection, port));
  EXPECT_EQ(warnings, std::vector<std::string>{"Oops: Menu's too big"});
  EXPECT_EQ(gadget::chip().memory, flashBefore);
}

// The boot choice goes out after the menu is in flash; a gadget that refuses
// it fails the menu, and the console keeps booting what it booted before.
TEST_F(MenuBuilderTest, AFailedUploadFailsTheMenuWithTheGadgetsErrorAndKeepsTheBootChoice) {
  buildMenu({{32, "Only.fds"}});
  ASSERT_TRUE(menuFinish(*connection, Port{}));
  Bytes before = flashMenuArea();
  gadget::failNth(gadget::RequestKind::SendFeature, 0x07, 1);
  buildMenu({{32, "A"}, {48, "B"}});
  EXPECT_FALSE(menuFinish(*connection, Port{}));
  EXPECT_NE(std::string(storeError()).find("boot payload"), std::string::npos) << storeError();
  EXPECT_NE(flashMenuArea(), before) << "the menu is written before the choice is sent";
  EXPECT_EQ(gadget::describeBoot(gadget::bootChoice()), "the game at sector 32");
}

TEST_F(MenuBuilderTest, AGameLeftInTheMenuAreaIsNeverOverwritten) {
  struct Row {
    const char* name;
    std::vector<int> firstSide, secondSide;
  } rows[] = {{"a first side at 16", run(16, 16), run(48, 16)},
              {"a later side at 24", run(64, 16), run(24, 8) + run(80, 8)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    useChip(gadget::Config{});
    putRawGame("Stays.fds", 0, {row.firstSide, row.secondSide});
    Bytes before = flashMenuArea();
    buildMenu({{32, "A"}, {48, "B"}});
    EXPECT_FALSE(menuFinish(*connection, Port{}));
    EXPECT_NE(std::string(storeError()).find("menu's area"), std::string::npos) << storeError();
    EXPECT_EQ(flashMenuArea(), before);
  }
}

TEST_F(MenuBuilderTest, NothingIsAddedOrFinishedOutsideABuild) {
  menuAddGame(entryOf({32, "Stray"}));
  EXPECT_FALSE(menuFinish(*connection, Port{}));
  buildMenu({{32, "A"}});
  ASSERT_TRUE(menuFinish(*connection, Port{}));
  menuAddGame(entryOf({48, "Late"}));
  EXPECT_FALSE(menuFinish(*connection, Port{}));
  EXPECT_EQ(menuSide()[94 + 4], 0xFF);  // A's record, then the list's end
  EXPECT_EQ(menuSide()[94 + 5], 0x00);
}

TEST_F(MenuBuilderTest, RebuildListsTheDirectorysGamesInTableOrder) {
  putRawGame("Zeta.fds", 0, {run(32, 16)});
  putRawGame("Alpha.fds", 0, {run(48, 16)});
  putRawGame("Mid.fds", 0, {run(64, 16)});
  ASSERT_TRUE(rebuildMenu(*connection, Port{})) << storeError();
  ASSERT_TRUE(gameTable().valid);
  Bytes expected;
  for (int i = 0; i < gameTable().count; ++i) {
    const GameEntry& g = gameTable().games[i];
    expected.push_back(static_cast<uint8_t>(g.sectors[0][0] >> 8));
    expected.push_back(static_cast<uint8_t>(g.sectors[0][0]));
    std::string title(g.name);
    title.resize(title.rfind('.'));
    expected.insert(expected.end(), title.begin(), title.end());
    expected.push_back(0xFF);
  }
  expected.push_back(0xFF);
  EXPECT_EQ(listBytes(), expected);
  EXPECT_EQ(gadget::bootChoice().kind, gadget::BootKind::FlashMenu);

  // A list refused once is asked for again; one that cannot be read at all
  // leaves the menu on the flash as it was.
  Bytes menuBefore(gadget::chip().memory.begin() + 0x10000, gadget::chip().memory.begin() + 0x20000);
  gadget::failNth(gadget::RequestKind::GetFeature, 0x08, 1);
  EXPECT_TRUE(rebuildMenu(*connection, Port{}));
  gadget::failNth(gadget::RequestKind::GetFeature, 0x08, 1, kRequestTries);
  EXPECT_FALSE(rebuildMenu(*connection, Port{}));
  EXPECT_EQ(Bytes(gadget::chip().memory.begin() + 0x10000, gadget::chip().memory.begin() + 0x20000), menuBefore);
  EXPECT_EQ(gadget::bootChoice().kind, gadget::BootKind::FlashMenu);
}

// The whole way: the builder's menu in flash, read back by the gadget, run
// on the console model from the bytes the gadget would boot.
TEST_F(MenuBuilderTest, TheBootedMenuShowsEveryTitleAndReportsTheChosenGame) {
  buildMenu({{32, "Zelda no Densetsu.fds"}, {48, "Metroid (J).fds"}, {0x0105, "Caf\xC3\xA9.fds"}});
  ASSERT_TRUE(menuFinish(*connection, Port{})) << storeError();
  gadget::BootChoice boot = gadget::bootChoice();
  ASSERT_EQ(boot.kind, gadget::BootKind::FlashMenu) << boot.why;
  const Bytes& side = boot.menu;
  int listSize = side[90] | (side[91] << 8);
  Bytes list(side.begin() + 94, side.begin() + 94 + listSize);
  int file3Data = 94 + listSize + 16 + 1;
  Bytes program(side.begin() + file3Data, side.begin() + file3Data + 1828);

  MenuConsole console;
  consoleBoot(console, program, list);
  ASSERT_TRUE(consoleRunFrames(console, 30));
  std::string screen;
  for (const std::string& row : consoleScreen(console)) screen += row + "\n";
  for (const char* title : {"Zelda no Densetsu", "Metroid (J)", "Caf?"})
    EXPECT_NE(screen.find(title), std::string::npos) << title << " is not on the screen:\n" << screen;

  ASSERT_TRUE(consolePress(console, kButtonDown, 1, 6));
  ASSERT_TRUE(consolePress(console, kButtonDown, 1, 6));
  ASSERT_TRUE(consolePress(console, kButtonA, 1, 6));
  ASSERT_TRUE(consoleRunFrames(console, 10));
  ASSERT_EQ(console.writeCalls.size(), 1u);
  EXPECT_EQ(console.writeCalls[0].chosen[0], 0x01);
  EXPECT_EQ(console.writeCalls[0].chosen[1], 0x05);
  for (const std::string& fault : console.faults) ADD_FAILURE() << fault;
}

}  // namespace
