// Apply on the virtual gadget: deletions before writes, Stop between games,
// an early stop told to the user with the games not written kept on the list,
// the reload and the menu in list order, and closing the window with changes
// not applied or while Apply runs.

#include <gtest/gtest.h>

#include <QTableWidget>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "core/settings.h"
#include "device/connection.h"
#include "flash_page_fixture.h"
#include "gadget/gadget.h"
#include "library/library_list.h"
#include "store/eraser.h"
#include "store/menu_builder.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "window/flash_page.h"
#include "window/main_window.h"

namespace {

// What the gadget would boot now: the menu's titles, or for a single game
// (which boots without a menu) "@" and its first sector.
std::vector<std::string> bootedGames() {
  gadget::BootChoice boot = gadget::bootChoice();
  if (boot.kind == gadget::BootKind::Game) return {std::string("@").append(std::to_string(boot.sector))};
  return bootedMenuTitles();
}

Bytes libraryArea() {
  const auto& memory = gadget::chip().memory;
  return Bytes(memory.begin() + 32 * 4096, memory.end());
}

class LibraryApplyTest : public FlashPageTest {
 protected:
  void TearDown() override {
    gadget::setRequestHook(nullptr);
    FlashPageTest::TearDown();
  }
  // After every Apply: the list as the flash has it, row 0 selected, Apply
  // disabled and named again, the page's controls back.
  // Games the Apply did not write stay listed after the gadget's, waiting.
  void expectIdleAfterApply(const std::vector<std::string>& waiting = {}) {
    std::vector<std::string> games = gadgetGames(*connection);
    games.insert(games.end(), waiting.begin(), waiting.end());
    std::sort(games.begin(), games.end(), displayedBefore);
    EXPECT_EQ(shownRows(), games);
    EXPECT_EQ(list()->currentRow(), shownRows().empty() ? -1 : 0);
    EXPECT_EQ(applyButton()->isEnabled(), !waiting.empty()) << "what waits can be applied again";
    EXPECT_EQ(library().changed, !waiting.empty());
    EXPECT_EQ(applyButton()->text().toStdString(), "Apply");
    EXPECT_TRUE(addButton()->isEnabled());
    EXPECT_TRUE(tabControl()->isEnabled());
    EXPECT_FALSE(barRed());
    EXPECT_FALSE(library().busy);
  }
};

TEST_F(LibraryApplyTest, OnlyRemovalsDeleteTheirGamesAndRebuildTheMenu) {
  putRawGame("A", 0, {run(32, 16)});
  putRawGame("B", 0, {run(48, 16)});
  putRawGame("C", 0, {run(64, 16)});
  startPage();
  ASSERT_EQ(shownRows(), (std::vector<std::string>{"A", "B", "C"}));
  Bytes before = libraryArea();
  removeRow(1);
  apply();
  expectIdleAfterApply();
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"A", "C"}));
  // One zero byte over the removed game's first magic, nothing else.
  Bytes after = libraryArea();
  before[16 * 4096] = 0x00;
  EXPECT_TRUE(after == before);
  EXPECT_EQ(bootedMenuTitles(), (std::vector<std::string>{"A", "C"}));
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(LibraryApplyTest, AGameRemovedMakesRoomForOneAddedInTheSameApply) {
  // 80 of the chip's 96 sectors: the new game fits only in the old one's place.
  putRawGame("OLD", 0, {run(32, 16), run(48, 16), run(64, 16), run(80, 16), run(96, 16)});
  startPage();
  ASSERT_EQ(library().used, 80);
  removeRow(0);
  ASSERT_TRUE(addFile(fdsImage("NEW.fds", 5), false));
  apply();
  expectIdleAfterApply();
  EXPECT_EQ(shownRows(), std::vector<std::string>{"NEW.fds"});
  EXPECT_EQ(library().used, 80);
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(LibraryApplyTest, AnEarlyStopKeepsWhatWasWrittenAndNamesTheRest) {
  struct Row {
    const char* what;
    int stopDuring;         // Stop pressed while this new row is written; -1 never
    const char* deleteFile; // removed from the folder after it was added
    const char* spoilFile;  // written over with text after it was added
    std::vector<std::string> kept;
    std::vector<std::string> message;  // parts of the box's text, in order; empty: no box
    std::vector<std::string> waiting;  // the rows left to be written
  } rows[] = {
      {"Stop during the third of five", 2, nullptr, nullptr, {"A.fds", "B.fds", "C.fds"},
       {"Apply stopped after C.fds: Stop was pressed.", "not written:\nD.fds\nE.fds"}, {"D.fds", "E.fds"}},
      {"a file gone since it was added", -1, "B.fds", nullptr, {"A.fds"},
       {"Apply stopped at B.fds: the file is no longer there: it was moved or deleted after it was added.",
        "not written:\nB.fds\nC.fds\nD.fds\nE.fds"},
       {"B.fds", "C.fds", "D.fds", "E.fds"}},
      {"a file no longer an image", -1, nullptr, "C.fds", {"A.fds", "B.fds"},
       {"Apply stopped at C.fds: the file is no longer a disk image.", "not written:\nC.fds\nD.fds\nE.fds"},
       {"C.fds", "D.fds", "E.fds"}},
      {"Stop during the last one loses nothing", 4, nullptr, nullptr, {"A.fds", "B.fds", "C.fds", "D.fds", "E.fds"},
       {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    resetGameTable();
    std::fill(gadget::chip().memory.begin() + 32 * 4096, gadget::chip().memory.end(), 0xFF);
    startPage();
    ASSERT_TRUE(shownRows().empty());
    answers.messages.clear();
    // Added out of order: the list writes them in its own.
    for (const char* name : {"E.fds", "B.fds", "A.fds", "D.fds", "C.fds"})
      ASSERT_TRUE(addFile(fdsImage(name, 1, name[0] - 'A'), false));
    if (row.deleteFile) std::filesystem::remove(at(row.deleteFile));
    if (row.spoilFile) writeFile(at(row.spoilFile), Bytes(300, 'x'));
    std::atomic<bool> pressed{false};
    QPushButton* applyButtonNow = applyButton();
    Library& s = library();
    gadget::setRequestHook([&](const gadget::Request&) {
      if (pressed || !s.busy || s.selected != row.stopDuring) return;
      pressed = true;
      QMetaObject::invokeMethod(applyButtonNow, "click", Qt::QueuedConnection);
      // The worker goes on once the page has taken the press.
      EXPECT_TRUE(waitUntil([&] { return s.stopRequest.load(); }));
    });
    apply();
    gadget::setRequestHook(nullptr);
    EXPECT_EQ(pressed.load(), row.stopDuring >= 0);
    expectIdleAfterApply(row.waiting);
    EXPECT_EQ(gadgetGames(*connection).size(), row.kept.size());
    for (const std::string& name : row.waiting) {
      auto listed = std::find_if(library().rows.begin(), library().rows.end(),
                                 [&](const auto& r) { return displayedText(*r) == name; });
      ASSERT_NE(listed, library().rows.end()) << name;
      EXPECT_FALSE((*listed)->onFlash) << name << " waits to be written";
      EXPECT_EQ((*listed)->text, at(name));
    }
    if (!row.message.empty()) {
      // The status line keeps the box's sentences once it is gone, on one line.
      EXPECT_EQ(statusText().rfind(row.message[0], 0), 0u) << statusText();
      EXPECT_EQ(statusText().find('\n'), std::string::npos) << statusText();
    }
    if (!row.deleteFile && !row.spoilFile && !row.waiting.empty()) {
      // The next Apply writes what waited.
      apply();
      expectIdleAfterApply();
      EXPECT_EQ(gadgetGames(*connection).size(), 5u);
    }
    if (row.message.empty()) {
      EXPECT_TRUE(answers.messages.empty());
    } else {
      ASSERT_EQ(answers.messages.size(), 1u);
      const std::string& text = answers.messages[0].text;
      size_t from = 0;
      for (const std::string& part : row.message) {
        size_t found = text.find(part, from);
        EXPECT_NE(found, std::string::npos) << part << "\nin: " << text;
        if (found != std::string::npos) from = found + part.size();
      }
    }
    closeWindow();
  }
}

TEST_F(LibraryApplyTest, TheMenuFollowsTheListsOrder) {
  // The directory lists the highest first sector first: zeta, then Alpha.
  putRawGame("Alpha.fds", 0, {run(32, 16)});
  putRawGame("zeta.fds", 0, {run(48, 16)});
  startPage();
  ASSERT_TRUE(addFile(fdsImage("mid.fds", 1), false));
  apply();
  expectIdleAfterApply();
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"Alpha.fds", "mid.fds", "zeta.fds"}));
  EXPECT_EQ(bootedMenuTitles(), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
}

// The stop request (Stop, Ctrl+C, the window's close) at each stage of an
// Apply: kept from the moment it is made, it ends the Apply after the game
// under way; the menu and the erased map follow as after any Apply.
TEST_F(LibraryApplyTest, AStopAtAnyStageEndsAfterTheGameUnderWay) {
  enum Stage { kBeforeDeletions, kDuringDeletions, kDuringEraserStop, kAtFirstGame, kAtLastGame };
  struct Row {
    const char* what;
    Stage stage;
    std::vector<std::string> games;   // on the flash afterwards, sorted
    std::vector<std::string> booted;  // the menu's titles in list order, or a single game's sector
  } rows[] = {
      {"before the deletions", kBeforeDeletions, {"OLD1"}, {"@32"}},
      {"during the deletions", kDuringDeletions, {"OLD1"}, {"@32"}},
      {"during the eraser's stop", kDuringEraserStop, {"OLD1"}, {"@32"}},
      {"at the first game", kAtFirstGame, {"A.fds", "OLD1"}, {"A", "OLD1"}},
      {"at the last game", kAtLastGame, {"A.fds", "B.fds", "C.fds", "OLD1"}, {"A", "B", "C", "OLD1"}},
  };
  const std::thread::id gui = std::this_thread::get_id();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    useChip(tinyChip());
    resetFlashPage();
    // A settings folder of the row's own: the erased map is in it only once stored.
    setSettingsFolder(settingsFolder + "/" + std::to_string(row.stage));
    putRawGame("OLD1", 0, {run(32, 16)});
    putRawGame("OLD2", 0, {run(48, 16)});
    putRawGame("OLD3", 0, {run(64, 16)});
    auto magicKept = [](int sector) { return gadget::chip().memory[static_cast<size_t>(sector) * 4096] != 0x00; };
    std::atomic<bool> eraserHeld{false}, stopped{false};
    // The page's, once it is open.
    std::atomic<Library*> shown{nullptr};
    // Called after each request, on the thread that made it.
    gadget::setRequestHook([&](const gadget::Request&) {
      Library* s = shown.load();
      if (stopped) return;
      bool now = false;
      switch (row.stage) {
        case kBeforeDeletions:
          now = flashOperationRunning() && !eraserRunning() && magicKept(48) && magicKept(64);
          break;
        case kDuringDeletions:
          now = magicKept(48) != magicKept(64);
          break;
        case kDuringEraserStop:
          // The eraser's first request waits here until the Apply has asked
          // it to stop: the stop comes while the Apply waits for the eraser.
          if (std::this_thread::get_id() == gui || flashOperationRunning() || eraserHeld) return;
          eraserHeld = true;
          EXPECT_TRUE(waitUntil([] { return flashOperationRunning() && eraserStopRequested(); }));
          // The eraser may have started before the page's library was shown.
          s = shown.load();
          now = true;
          break;
        case kAtFirstGame:
          now = s && s->busy && s->selected == 0;
          break;
        case kAtLastGame:
          now = s && s->busy && s->selected == 2;
          break;
      }
      if (!now || !s) return;
      stopped = true;
      s->stopRequest = true;
    });
    startPage(true);
    shown = &library();
    ASSERT_EQ(shownRows(), (std::vector<std::string>{"OLD1", "OLD2", "OLD3"}));
    removeRow(2);
    removeRow(1);
    for (const char* name : {"C.fds", "A.fds", "B.fds"})
      ASSERT_TRUE(addFile(fdsImage(name, 1, name[0] - 'A'), false));
    if (row.stage == kDuringEraserStop) {
      ASSERT_TRUE(pumpUntil([&] { return eraserHeld.load(); }));
    }
    apply();
    gadget::setRequestHook(nullptr);
    EXPECT_TRUE(stopped.load());
    std::vector<std::string> waiting;
    for (const char* name : {"A.fds", "B.fds", "C.fds"})
      if (std::find(row.games.begin(), row.games.end(), name) == row.games.end()) waiting.push_back(name);
    expectIdleAfterApply(waiting);
    std::vector<std::string> games = gadgetGames(*connection);
    std::sort(games.begin(), games.end());
    EXPECT_EQ(games, row.games);
    EXPECT_EQ(bootedGames(), row.booted);
    // The box names what was not written, when something was not.
    EXPECT_EQ(answers.messages.size(), row.stage == kAtLastGame ? 0u : 1u);
    answers.messages.clear();
    closeWindow();
    int key = settingsOpenKey(kToolSettingsKey);
    ASSERT_NE(key, 0);
    uint8_t stored[sizeof sectorMap().erased] = {};
    int length = settingsReadBinary(key, connection->info.serialNumber, stored, sizeof stored);
    settingsCloseKey(key);
    ASSERT_EQ(length, connection->info.flashSize / (4096 * 8));
    EXPECT_EQ(Bytes(stored, stored + length), Bytes(sectorMap().erased, sectorMap().erased + length));
  }
}

// The close box with changes not applied asks first: Cancel keeps the window
// and the list, Discard quits with the gadget unchanged, Apply writes the
// changes and quits at the Apply's end.
TEST_F(LibraryApplyTest, QuittingWithChangesNotAppliedAsksFirst) {
  struct Row {
    Answer answer;
    bool closes;
    std::vector<std::string> games;
  } rows[] = {
      {Answer::Cancel, false, {"Old.fds"}},
      {Answer::Discard, true, {"Old.fds"}},
      {Answer::Apply, true, {"New.fds"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.answer));
    resetGameTable();
    std::fill(gadget::chip().memory.begin() + 32 * 4096, gadget::chip().memory.end(), 0xFF);
    putRawGame("Old.fds", 0, {run(32, 16)});
    startPage();
    ASSERT_EQ(shownRows(), std::vector<std::string>{"Old.fds"});
    removeRow(0);
    ASSERT_TRUE(addFile(fdsImage("New.fds", 1), false));
    answers.messages.clear();
    answers.message = [&row](const MessageRequest&) { return row.answer; };
    QPointer<QWidget> window = mainWindow();
    window->close();
    ASSERT_EQ(answers.messages.size(), 1u);
    const MessageRequest& asked = answers.messages[0];
    EXPECT_EQ(asked.text, "Apply the changes before quitting?");
    EXPECT_EQ(asked.buttons, MessageButtons::ApplyDiscardCancel);
    EXPECT_TRUE(pumpUntil([&] { return window.isNull() || !flashOperationRunning(); }));
    if (row.closes) {
      EXPECT_TRUE(pumpUntil([&] { return window.isNull(); })) << "the window closes";
    } else {
      EXPECT_FALSE(window.isNull());
      EXPECT_EQ(shownRows(), std::vector<std::string>{"New.fds"});
      EXPECT_TRUE(applyButton()->isEnabled());
    }
    EXPECT_EQ(answers.messages.size(), 1u) << "one question";
    EXPECT_EQ(gadgetGames(*connection), row.games);
    closeWindow();
  }
}

// The window's close box during an Apply: the window stays with the Apply's
// progress until the game under way is written and the menu rebuilt, then
// closes; the box that would name the games not written is not shown.
TEST_F(LibraryApplyTest, ClosingTheWindowStopsApplyAfterTheGameUnderWay) {
  startPage();
  for (const char* name : {"A.fds", "B.fds", "C.fds"}) ASSERT_TRUE(addFile(fdsImage(name, 1), false));
  std::atomic<bool> reached{false}, release{false};
  gadget::setRequestHook([&](const gadget::Request&) {
    if (reached || !library().busy || library().selected != 0) return;
    reached = true;
    EXPECT_TRUE(waitUntil([&] { return release.load(); }));
  });
  applyButton()->click();
  ASSERT_TRUE(pumpUntil([&] { return reached.load(); }));
  answers.message = [](const MessageRequest&) { return Answer::Yes; };
  QPointer<QWidget> window = mainWindow();
  window->close();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, "Games are being written to the gadget. Stop and quit?");
  EXPECT_EQ(mainWindow(), window) << "the window waits for the Apply";
  EXPECT_TRUE(window->isVisible());
  release = true;
  EXPECT_TRUE(pumpUntil([&] { return window.isNull(); })) << "the window closes at the Apply's end";
  EXPECT_FALSE(flashOperationRunning());
  gadget::setRequestHook(nullptr);
  EXPECT_EQ(gadgetGames(*connection), std::vector<std::string>{"A.fds"});
  ASSERT_EQ(gameTable().count, 1);
  std::string firstSector = std::string("@").append(std::to_string(gameTable().games[0].sectors[0][0]));
  EXPECT_EQ(bootedGames(), std::vector<std::string>{firstSector});
  EXPECT_EQ(answers.messages.size(), 1u) << "no box once the user has quit";
}

}  // namespace
