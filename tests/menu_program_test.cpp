// The menu disk's program, run on the console model as the BIOS starts it:
// what it shows, how the player moves through the list, what it hands to
// the BIOS's file write, and that it keeps to its own memory and to the
// vertical blank. Also its build: the committed images must match the source.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "menu_harness.h"
#include "side_builder.h"

namespace {

const std::string kMenuFolder = std::string(LORIKEET_SOURCE_DIR) + "/resources/menu";
constexpr int kProgramSize = 1828;
constexpr int kTailSize = 1863;
constexpr int kListRow = 5;      // the first list row on the screen
constexpr int kLines = 20;       // list rows
constexpr int kFooterRow = 25;

Bytes menuProgram() { return readFile(kMenuFolder + "/menu.bin"); }

std::string trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Games "Title 001" ... with sectors 32, 45, 58, ...
std::vector<MenuGame> numberedGames(int count) {
  std::vector<MenuGame> games;
  for (int i = 1; i <= count; ++i) {
    char title[24];
    std::snprintf(title, sizeof title, "Title %03d", i);
    games.push_back({32 + 13 * (i - 1), title});
  }
  return games;
}

// What the screen shows of the list.
struct View {
  std::string cursor;  // the title on the cursor's row; "" if none, "?" if several
  std::string first;   // the title on the first list row
  std::string footer;
};

View viewOf(const MenuConsole& c) {
  std::vector<std::string> rows = consoleScreen(c);
  View view;
  int cursors = 0;
  for (int r = kListRow; r < kListRow + kLines; ++r) {
    if (rows[r].size() == 32 && rows[r][1] == '>') {
      ++cursors;
      view.cursor = trimmed(rows[r].substr(2));
    }
  }
  if (cursors > 1) view.cursor = "?";
  if (rows[kListRow].size() == 32) view.first = trimmed(rows[kListRow].substr(2));
  view.footer = trimmed(rows[kFooterRow]);
  return view;
}

class MenuProgramTest : public testing::Test {
 protected:
  void TearDown() override { reportFaults(); }

  // Every fault of the console's run is a failure of the test.
  void reportFaults() {
    for (const std::string& f : console.faults) ADD_FAILURE() << f;
    console.faults.clear();
  }

  // Boots the menu with these games and runs until its list shows.
  void boot(const std::vector<MenuGame>& games) {
    reportFaults();
    consoleBoot(console, menuProgram(), menuGameList(games));
    for (int i = 0; i < 120 && !console.stopped && viewOf(console).footer.empty(); ++i)
      consoleRunFrames(console, 1);
    ASSERT_FALSE(viewOf(console).footer.empty()) << "the list never showed";
  }

  // Presses one button once and waits until the menu has shown the result.
  void press(uint8_t button, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_TRUE(consolePress(console, button, 1, 6));
  }

  MenuConsole console;
};

}  // namespace

TEST(MenuImage, TailCarriesTheProgramBehindItsFileHeaders) {
  Bytes program = menuProgram();
  Bytes tail = readFile(kMenuFolder + "/menu_tail.bin");
  ASSERT_EQ(program.size(), static_cast<size_t>(kProgramSize));
  ASSERT_EQ(tail.size(), static_cast<size_t>(kTailSize));
  // File 3: block 3, file 0, ID 0, "Lorikeet", loaded at $D8DC, 1,828 bytes, a program.
  Bytes file3 = {0x03, 0x00, 0x00, 'L', 'o', 'r', 'i', 'k', 'e', 'e', 't', 0xDC, 0xD8, 0x24, 0x07, 0x00, 0x04};
  // File 4: one byte for $2000.
  Bytes file4 = {0x03, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x01, 0x00, 0x00, 0x04, 0x90};
  EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 17), file3);
  EXPECT_EQ(Bytes(tail.begin() + 17, tail.begin() + 17 + kProgramSize), program);
  EXPECT_EQ(Bytes(tail.end() - 18, tail.end()), file4);
}

TEST(MenuImage, BuildScriptRemakesTheCommittedFiles) {
  if (std::system("command -v ca65 >/dev/null 2>&1 && command -v ld65 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ca65/ld65 (cc65) are not installed: the committed menu images are not checked against their source";
  std::string out = freshFolder("menu-build");
  std::string command = "bash '" + std::string(LORIKEET_SOURCE_DIR) + "/tools/build-menu.sh' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(readFile(out + "/menu.bin"), menuProgram());
  EXPECT_EQ(readFile(out + "/menu_tail.bin"), readFile(kMenuFolder + "/menu_tail.bin"));
  std::filesystem::remove_all(out);
}

TEST(MenuImage, FontHasOneGlyphPerPrintableCharacter) {
  std::array<Bytes, 95> glyphs = menuFont(menuProgram());
  for (int g = 0; g < 95; ++g) {
    bool blank = true;
    for (uint8_t row : glyphs[g]) blank = blank && row == 0;
    EXPECT_EQ(blank, g == 0) << "glyph for '" << static_cast<char>(0x20 + g) << "'";
    for (int h = 0; h < g; ++h)
      EXPECT_NE(glyphs[g], glyphs[h]) << "'" << static_cast<char>(0x20 + g) << "' looks like '"
                                      << static_cast<char>(0x20 + h) << "'";
  }
}

TEST_F(MenuProgramTest, ShowsHeadingTitlesCursorAndPosition) {
  for (int games : {3, 512}) {
    SCOPED_TRACE(games);
    boot(numberedGames(games));
    std::vector<std::string> screen = consoleScreen(console);
    EXPECT_EQ(trimmed(screen[2]), "            LORIKEET");
    for (int i = 0; i < kLines; ++i) {
      std::string expected;
      if (i < games) expected = (i == 0 ? " >" : "  ") + numberedGames(games)[i].title;
      EXPECT_EQ(trimmed(screen[kListRow + i]), expected) << "list row " << i;
    }
    EXPECT_EQ(viewOf(console).footer, "  Game 1 of " + std::to_string(games));
    EXPECT_EQ(trimmed(screen[27]), "   A: play   Left/Right: page");
    EXPECT_TRUE(console.writeCalls.empty());
  }
}

TEST_F(MenuProgramTest, LinesAndPagesMoveTheCursorAndWrapAtBothEnds) {
  struct Row {
    const char* name;
    int games;
    std::vector<std::pair<uint8_t, int>> presses;  // button, times
    View expected;
  };
  const Row rows[] = {
      {"down", 3, {{kButtonDown, 1}}, {"Title 002", "Title 001", "  Game 2 of 3"}},
      {"down past the last wraps", 3, {{kButtonDown, 3}}, {"Title 001", "Title 001", "  Game 1 of 3"}},
      {"up from the first wraps", 3, {{kButtonUp, 1}}, {"Title 003", "Title 001", "  Game 3 of 3"}},
      {"right with one page", 3, {{kButtonRight, 1}}, {"Title 003", "Title 001", "  Game 3 of 3"}},
      {"right on the last wraps", 3, {{kButtonRight, 2}}, {"Title 001", "Title 001", "  Game 1 of 3"}},
      {"the list scrolls by a line", 512, {{kButtonDown, 20}}, {"Title 021", "Title 002", "  Game 21 of 512"}},
      {"and back up by a line", 512, {{kButtonRight, 1}, {kButtonUp, 1}}, {"Title 020", "Title 020", "  Game 20 of 512"}},
      {"up from the first wraps", 512, {{kButtonUp, 1}}, {"Title 512", "Title 493", "  Game 512 of 512"}},
      {"down from the last wraps", 512, {{kButtonUp, 1}, {kButtonDown, 1}}, {"Title 001", "Title 001", "  Game 1 of 512"}},
      {"a page", 512, {{kButtonDown, 3}, {kButtonRight, 1}}, {"Title 024", "Title 021", "  Game 24 of 512"}},
      {"a page stops at the last", 512, {{kButtonLeft, 2}, {kButtonRight, 1}}, {"Title 512", "Title 493", "  Game 512 of 512"}},
      {"right on the last wraps", 512, {{kButtonLeft, 1}, {kButtonRight, 1}}, {"Title 001", "Title 001", "  Game 1 of 512"}},
      {"left from the first wraps", 512, {{kButtonLeft, 1}}, {"Title 512", "Title 493", "  Game 512 of 512"}},
      {"a page back", 512, {{kButtonLeft, 1}, {kButtonLeft, 1}}, {"Title 492", "Title 473", "  Game 492 of 512"}},
      {"left stops at the first", 512, {{kButtonDown, 5}, {kButtonLeft, 1}}, {"Title 001", "Title 001", "  Game 1 of 512"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.games) + " games");
    boot(numberedGames(row.games));
    for (const auto& [button, times] : row.presses) press(button, times);
    View view = viewOf(console);
    EXPECT_EQ(view.cursor, row.expected.cursor);
    EXPECT_EQ(view.first, row.expected.first);
    EXPECT_EQ(view.footer, row.expected.footer);
  }
}

// A new view is drawn out of sight and shown whole: no picture mixes rows
// of the old view with rows of the new one, and the cursor is on one row.
TEST_F(MenuProgramTest, EveryPictureShowsOneWholeView) {
  struct Row {
    const char* name;
    int downs;
    uint8_t button;
  };
  const Row rows[] = {
      {"a page", 0, kButtonRight},
      {"a line", 19, kButtonDown},
      {"to the end", 0, kButtonUp},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    boot(numberedGames(512));
    press(kButtonDown, row.downs);
    std::string before = viewOf(console).first;
    console.buttons = row.button;
    std::vector<std::string> firsts;
    for (int frame = 0; frame < 10; ++frame) {
      ASSERT_TRUE(consoleRunFrames(console, 1));
      console.buttons = 0;
      std::vector<std::string> screen = consoleScreen(console);
      int first = std::atoi(screen[kListRow].substr(8).c_str());
      int cursors = 0;
      for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(std::atoi(screen[kListRow + i].substr(8).c_str()), first + i) << "frame " << frame << ", row " << i;
        cursors += screen[kListRow + i][1] == '>';
      }
      EXPECT_EQ(cursors, 1) << "frame " << frame;
      if (firsts.empty() || firsts.back() != screen[kListRow]) firsts.push_back(screen[kListRow]);
    }
    EXPECT_EQ(firsts.size(), 2u) << "the view should change once, from " << before;
  }
}

TEST_F(MenuProgramTest, HeldDirectionRepeats) {
  boot(numberedGames(100));
  console.buttons = kButtonDown;
  ASSERT_TRUE(consoleRunFrames(console, 60));
  console.buttons = 0;
  ASSERT_TRUE(consoleRunFrames(console, 10));
  // One step at once, then one at 20 frames held and every 5 after that:
  // 20, 25, ... 60.
  EXPECT_EQ(viewOf(console).footer, "  Game 11 of 100");
  EXPECT_EQ(viewOf(console).cursor, "Title 011");
}

TEST_F(MenuProgramTest, AOrStartWritesTheChosenSectorIntoFileOne) {
  struct Row {
    uint8_t button;
    int downs;
    uint8_t high, low;
  };
  const Row rows[] = {
      {kButtonA, 0, 0x00, 0x20},
      {kButtonStart, 1, 0x00, 0xFF},
      {kButtonA, 2, 0x1F, 0xF0},
  };
  // The disk ID the BIOS compares with the menu side's disk-info block from
  // its maker code on: maker $01, game name $01 $A5 $00 $00, revision, side
  // and disk number 0; disk type and the byte after it not compared.
  const Bytes diskId = {0x01, 0x01, 0xA5, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
  // File 1: ID 0, no name, 2 bytes for $0300, a program, taken from $0300 in CPU memory.
  const Bytes header = {0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.downs);
    boot({{0x0020, "First"}, {0x00FF, "Second"}, {0x1FF0, "Third"}});
    press(kButtonDown, row.downs);
    press(row.button);
    ASSERT_TRUE(consoleRunFrames(console, 10));
    ASSERT_EQ(console.writeCalls.size(), 1u);
    const WriteFileCall& call = console.writeCalls[0];
    EXPECT_EQ(call.place, 0);
    EXPECT_EQ(call.chosen[0], row.high);
    EXPECT_EQ(call.chosen[1], row.low);
    EXPECT_EQ(call.diskId, diskId);
    EXPECT_EQ(call.header, header);
    EXPECT_FALSE(call.nmiOn);
    EXPECT_EQ(viewOf(console).footer, "  Loading...");
    // The choice is made: the menu takes no more input.
    press(kButtonA);
    press(kButtonDown);
    EXPECT_EQ(console.writeCalls.size(), 1u);
    EXPECT_EQ(viewOf(console).footer, "  Loading...");
  }
}

TEST_F(MenuProgramTest, FailedWriteIsShownAndThePlayerMayPickAgain) {
  boot(numberedGames(3));
  console.writeFileResult = 0x21;
  press(kButtonA);
  ASSERT_TRUE(consoleRunFrames(console, 10));
  ASSERT_EQ(console.writeCalls.size(), 1u);
  EXPECT_EQ(viewOf(console).footer, "  Disk error 33");
  EXPECT_EQ(viewOf(console).cursor, "Title 001");

  console.writeFileResult = 0;
  press(kButtonDown);
  EXPECT_EQ(viewOf(console).footer, "  Game 2 of 3");
  press(kButtonA);
  ASSERT_TRUE(consoleRunFrames(console, 10));
  ASSERT_EQ(console.writeCalls.size(), 2u);
  EXPECT_EQ(console.writeCalls[1].chosen[1], 32 + 13);
  EXPECT_EQ(viewOf(console).footer, "  Loading...");
}

TEST_F(MenuProgramTest, TitlesShowEveryPrintableCharacterAndNothingMore) {
  std::string printable;
  for (int ch = 0x20; ch < 0x7F; ++ch) printable.push_back(static_cast<char>(ch));
  struct Row {
    std::string title;
    std::string shown;
  };
  const Row rows[] = {
      {"", ""},
      {std::string(30, 'W'), std::string(30, 'W')},  // 30 bytes fill the row to its last column
      {printable.substr(0, 30), printable.substr(0, 30)},
      {printable.substr(30, 30), printable.substr(30, 30)},
      {printable.substr(60, 30), printable.substr(60, 30)},
      {printable.substr(90), printable.substr(90)},
      {"Tab\tand\x7F" "del", "Tab?and?del"},  // no glyph: shown as '?'
  };
  std::vector<MenuGame> games;
  for (const Row& row : rows) games.push_back({100 + static_cast<int>(games.size()), row.title});
  boot(games);
  std::vector<std::string> screen = consoleScreen(console);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    std::string expected = (i == 0 ? " >" : "  ") + rows[i].shown;
    expected.resize(32, ' ');
    EXPECT_EQ(screen[kListRow + i], expected);
  }
  EXPECT_EQ(screen[kListRow + std::size(rows)], std::string(32, ' '));
}

TEST_F(MenuProgramTest, GamesPast512AreLeftOut) {
  boot(numberedGames(600));
  EXPECT_EQ(viewOf(console).footer, "  Game 1 of 512");
  press(kButtonUp);
  EXPECT_EQ(viewOf(console).cursor, "Title 512");
}

TEST_F(MenuProgramTest, EmptyListShowsNoGamesAndIgnoresA) {
  boot({});
  EXPECT_EQ(viewOf(console).footer, "  No games");
  EXPECT_EQ(viewOf(console).cursor, "");
  press(kButtonA);
  press(kButtonDown);
  EXPECT_TRUE(console.writeCalls.empty());
  EXPECT_EQ(viewOf(console).footer, "  No games");
}

// Frames from the boot NMI to the first picture with the list, and how far
// into the blank the menu's PPU updates reach, for the report; the menu must
// come up within two seconds.
TEST_F(MenuProgramTest, FramesFromBootToTheList) {
  for (int games : {3, 512}) {
    SCOPED_TRACE(games);
    boot(numberedGames(games));
    int frames = console.frame;
    press(kButtonRight);
    RecordProperty("frames_to_list_" + std::to_string(games), frames);
    RecordProperty("blank_cycles_used_" + std::to_string(games), console.latestBlankWrite);
    std::printf("menu with %d games: list shown after %d frames; updates end %d cycles into the %d-cycle blank\n",
                games, frames, console.latestBlankWrite, kVblankCycles);
    EXPECT_LE(frames, 120);
  }
}
