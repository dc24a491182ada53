// The Flash tab as the user meets it: adding, removing and sorting rows, the
// table's states, the red blink and the status line's sentences, Save... and
// the flash dump.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTableWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "flash_page_fixture.h"
#include "library/library_list.h"
#include "store/erased_map.h"
#include "store/scan.h"
#include "window/flash_page.h"
#include "window/image_chooser.h"
#include "window/main_window.h"

namespace {

// The bar's colour each time it changes, with the milliseconds since the first change.
class BarColours : public QObject {
 public:
  explicit BarColours(QProgressBar* bar) : bar_(bar) { bar->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::PaletteChange) {
      if (changes.empty()) clock_.start();
      changes.push_back({bar_->palette().color(QPalette::Highlight) == QColor(255, 0, 0), clock_.elapsed()});
    }
    return false;
  }
  struct Change {
    bool red;
    qint64 ms;
  };
  std::vector<Change> changes;

 private:
  QProgressBar* bar_;
  QElapsedTimer clock_;
};

class FlashPageTestCase : public FlashPageTest {
 protected:
  void pressDelete() {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list(), &key);
  }
  void drop(const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls << QUrl::fromLocalFile(QString::fromStdString(p));
    data.setUrls(urls);
    // The application hands the drop to the widget that took the drag.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &event);
  }
};

TEST_F(FlashPageTestCase, AddTakesWhatFitsAndBlinksRedAtWhatDoesNot) {
  startPage();
  Library& s = library();
  ASSERT_EQ(s.capacity, 96);
  ASSERT_TRUE(addFile(fdsImage("base.fds", 5), false));
  ASSERT_EQ(s.used, 80);
  writeFile(at("notes.txt"), Bytes(100, 'x'));
  std::string longPath = folder + "/" + std::string(260, 'n') + ".fds";
  struct Row {
    const char* what;
    std::string path;
    bool accepted;
    int used;
    const char* message;  // part of the box's text; null: no box
    std::string status;   // the status line's sentence after it, as the command line says it
  } rows[] = {
      {"a file that fills the library exactly", fdsImage("one.fds", 1), true, 96, nullptr, ""},
      {"one sector more than is free", gdImage("ONE", 1, false), false, 80, nullptr,
       "ONE.A needs 17 sectors of flash; 16 are free."},
      {"not a disk image", at("notes.txt"), false, 80, nullptr, "notes.txt is not a disk image."},
      {"more sectors than a game may take", fdsImage("huge.fds", 16), false, 80, "at most 255 sectors",
       "huge.fds needs 256 sectors of flash; a game can take at most 255 sectors."},
      {"a path of more than 259 characters", longPath, false, 80, "(more than 259 characters)", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    answers.messages.clear();
    BarColours colours(bar());
    EXPECT_EQ(addFile(row.path, false), row.accepted);
    EXPECT_EQ(s.used, row.used);
    EXPECT_EQ(bar()->value(), row.used * 100 / 96);
    EXPECT_EQ(usageText(), "Sectors: " + std::to_string(row.used) + " used, " + std::to_string(96 - row.used) + " free");
    if (!row.status.empty()) {
      EXPECT_EQ(statusText(), row.status);
    } else if (row.message) {
      EXPECT_NE(statusText().find(row.message), std::string::npos) << statusText();
    }
    if (row.message) {
      ASSERT_EQ(answers.messages.size(), 1u);
      EXPECT_NE(answers.messages[0].text.find(row.message), std::string::npos) << answers.messages[0].text;
    } else {
      EXPECT_TRUE(answers.messages.empty());
    }
    if (row.accepted) {
      EXPECT_EQ(shownRows()[s.selected], "one.fds");
      EXPECT_TRUE(colours.changes.empty());
      removeRow(s.selected);
      continue;
    }
    if (row.path != longPath) {
      // Red and back three times, 150 ms each.
      ASSERT_TRUE(pumpUntil([&] { return colours.changes.size() >= 6; }));
      for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(colours.changes[i].red, i % 2 == 0) << i;
        // The timer keeps its 150 ms steps from the first change; a late
        // step makes the next one shorter, never the sum. The clock here
        // reads whole milliseconds.
        EXPECT_GE(colours.changes[i].ms, static_cast<qint64>(150 * i) - 1) << i;
      }
      EXPECT_FALSE(barRed());
    }
  }
  EXPECT_EQ(shownRows(), std::vector<std::string>{"base.fds"});
}

// Each button's outcome stays on the status line until the next action; the
// bar shows normal progress in the style's colour and keeps red for errors.
TEST_F(FlashPageTestCase, TheStatusLineSaysWhatEachActionCameTo) {
  startPage();
  writeFile(at("notes.txt"), Bytes(100, 'x'));
  FileAnswer notAnImage;
  notAnImage.accepted = true;
  notAnImage.paths = {at("notes.txt")};
  notAnImage.path = notAnImage.paths[0];
  answers.files.push_back(notAnImage);
  addButton()->click();
  EXPECT_EQ(statusText(), "notes.txt is not a disk image.");
  FileAnswer two;
  two.accepted = true;
  two.paths = {fdsImage("a.fds", 1), fdsImage("b.fds", 2)};
  two.path = two.paths[0];
  answers.files.push_back(two);
  addButton()->click();
  EXPECT_EQ(statusText(), "") << "a new action starts with an empty line";

  BarColours colours(bar());
  apply();
  EXPECT_EQ(statusText(), "2 games on the gadget, 48 of 96 sectors free.");
  for (const BarColours::Change& change : colours.changes) EXPECT_FALSE(change.red) << "at " << change.ms << " ms";
  EXPECT_FALSE(barRed());

  list()->setCurrentCell(0, 0);
  answers.files.push_back({true, at("a copy.fds"), 0});
  pressSave();
  EXPECT_EQ(statusText(), "Saved " + at("a copy.fds") + ".");

  std::string blocked = at("no such folder") + "/a.fds";
  answers.files.push_back({true, blocked, 0});
  pressSave();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(statusText(), answers.messages[0].text) << "the box's failure stays on the line";
  EXPECT_NE(statusText().find("a.fds was not saved"), std::string::npos) << statusText();
}

TEST_F(FlashPageTestCase, GameDoctorFilesTakeTheirSectorsAndSaveTheirSaveSide) {
  startPage();
  Library& s = library();
  struct Row {
    const char* what;
    std::string path;
    bool addSaver;
    int sectors;
    int kind;
    bool kept;
  } rows[] = {
      {"A, B and their own S", gdImage("OWN", 2, true, 3), false, 50, 1, false},
      {"A and B with the saver asked for", gdImage("SAVER", 2, false, 1), true, 50, 1, true},
      {"A and B without", gdImage("PLAIN", 2, false, 2), false, 34, 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int before = s.used;
    ASSERT_TRUE(addFile(row.path, row.addSaver));
    const LibraryRow* added = selectedLibraryRow(library());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->entry.totalSectors, row.sectors);
    EXPECT_EQ(added->entry.kind, row.kind);
    EXPECT_EQ(s.used, before + row.sectors);
    EXPECT_FALSE(saveButton()->isEnabled()) << "a new row is not on the gadget yet";
    if (!row.kept) removeRow(s.selected);
  }
  apply();
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"PLAIN.A", "SAVER.A"}));
  list()->setCurrentCell(0, 0);
  EXPECT_FALSE(saveButton()->isEnabled()) << "a game without a save side has nothing to save";
  list()->setCurrentCell(1, 0);
  ASSERT_TRUE(saveButton()->isEnabled());
  pressSave();
  ASSERT_EQ(answers.fileRequests.size(), 1u);
  const FileRequest& request = answers.fileRequests[0];
  EXPECT_EQ(request.title, "Save");
  EXPECT_EQ(request.name, "SAVER.S");
  ASSERT_EQ(request.filters.size(), 2u);
  EXPECT_EQ(request.filters[0].name, "Save disk (*.S)");
  EXPECT_EQ(request.filters[0].patterns, "*.S");
  EXPECT_EQ(request.filters[1].name, "All Files (*.*)");
  EXPECT_EQ(request.defaultExtension, "S");
}

// The saver side's name offered by Save...: the game's name with its last
// character, however many bytes it takes, made an S.
TEST_F(FlashPageTestCase, TheSaverSidesNameReplacesTheLastCharacter) {
  struct Row {
    const char* game;
    const char* offered;
  } rows[] = {
      {"SAVER.A", "SAVER.S"},
      {"Zelda \xC3\xA9", "Zelda S"},                  // é: two bytes
      {"\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96", "\xE3\x82\xBB\xE3\x83\xBCS"},  // three-byte characters
      {"Play \xF0\x9F\x8E\xAE", "Play S"},          // four bytes, two UTF-16 units
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.game);
    closeWindow();
    resetStoreModules();
    std::fill(gadget::chip().memory.begin() + 32 * 4096, gadget::chip().memory.end(), 0xFF);
    putRawGame(row.game, kKindGameDoctorWithSaver, {run(32, 17), run(49, 17)});
    answers.fileRequests.clear();
    startPage();
    list()->setCurrentCell(0, 0);
    ASSERT_TRUE(saveButton()->isEnabled());
    pressSave();
    ASSERT_EQ(answers.fileRequests.size(), 1u);
    EXPECT_EQ(answers.fileRequests[0].name, row.offered);
  }
}

// A file named as a game in the list is added only when the user says so;
// a No skips that file alone.
TEST_F(FlashPageTestCase, AddAsksBeforeAFileNamedAsAListedGame) {
  putRawGame("same.fds", 0, {run(32, 16)});
  startPage();
  for (Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    answers.messages.clear();
    answers.message = [answer](const MessageRequest&) { return answer; };
    FileAnswer chosen;
    chosen.accepted = true;
    chosen.paths = {fdsImage("same.fds", 1, 3), fdsImage(answer == Answer::Yes ? "b.fds" : "a.fds", 1)};
    chosen.path = chosen.paths[0];
    answers.files.push_back(chosen);
    addButton()->click();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "A game named same.fds is already in the list. Add another of the same name?");
    EXPECT_EQ(answers.messages[0].buttons, MessageButtons::YesNo);
    EXPECT_EQ(answers.messages[0].defaultAnswer, Answer::No);
  }
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"a.fds", "b.fds", "same.fds", "same.fds"}));
  apply();
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"a.fds", "b.fds", "same.fds", "same.fds"}));
}

// The table says of each game what it is and what Apply will do with it;
// several rows go with one Remove, and the removed stay struck out until Apply.
TEST_F(FlashPageTestCase, TheTableShowsEachGamesStateUntilApply) {
  putRawGame("Kept.fds", 0, {run(32, 16)});
  putRawGame("Gone.A", kKindGameDoctorWithSaver, {run(48, 17), run(65, 17)});
  putRawGame("Also gone.fds", 0, {run(82, 16)});
  startPage();
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"Also gone.fds|||||fds|1|16|on the gadget",
                                                   "Gone.A|||||gd+saver|2|34|on the gadget",
                                                   "Kept.fds|||||fds|1|16|on the gadget"}));
  EXPECT_EQ(usageText(), "Sectors: 66 used, 30 free");
  list()->setCurrentCell(0, 0);
  list()->selectionModel()->select(list()->model()->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  removeButton()->click();
  ASSERT_TRUE(addFile(fdsImage("New.fds", 2), false));
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"Kept.fds|||||fds|1|16|on the gadget",
                                                   "New.fds|New|0|1|A|fds|2|32|to be written",
                                                   "~Also gone.fds|||||fds|1|16|to be removed",
                                                   "~Gone.A|||||gd+saver|2|34|to be removed"}));
  EXPECT_EQ(usageText(), "Sectors: 48 used, 48 free");
  list()->setCurrentCell(2, 0);
  EXPECT_EQ(library().selected, -1) << "a struck-out row is not the list's";
  removeButton()->click();
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"Kept.fds", "New.fds"}));
  apply();
  EXPECT_EQ(tableRows(), (std::vector<std::string>{"Kept.fds|||||fds|1|16|on the gadget",
                                                   "New.fds|New|0|1|A|fds|2|32|on the gadget"}));
}

// A second Add of a file already listed asks first, as a second game of one
// name does; No leaves the list as it was.
TEST_F(FlashPageTestCase, AddingAListedFileAgainAsksFirst) {
  startPage();
  std::string file = fdsImage("twice.fds", 1);
  ASSERT_TRUE(addFile(file, false));
  for (Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::Yes ? "Yes" : "No");
    answers.messages.clear();
    answers.message = [answer](const MessageRequest&) { return answer; };
    FileAnswer chosen;
    chosen.accepted = true;
    chosen.paths = {file};
    chosen.path = file;
    answers.files.push_back(chosen);
    addButton()->click();
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].text, "twice.fds is already in the list, to be written. Add the same file again?");
    EXPECT_EQ(answers.messages[0].defaultAnswer, Answer::No);
    EXPECT_EQ(shownRows().size(), answer == Answer::Yes ? 2u : 1u);
  }
}

TEST_F(FlashPageTestCase, AddTakesTheChosenFilesInOrderUntilOneIsRefused) {
  startPage();
  writeFile(at("notes.txt"), Bytes(100, 'x'));
  FileAnswer chosen;
  chosen.accepted = true;
  chosen.paths = {gdImage("SAVER", 2, false), at("notes.txt"), fdsImage("after.fds", 1)};
  chosen.path = chosen.paths[0];
  chosen.checked = true;
  answers.files.push_back(chosen);
  addButton()->click();
  ASSERT_EQ(answers.fileRequests.size(), 1u);
  EXPECT_TRUE(answers.fileRequests[0].multiple);
  EXPECT_EQ(shownRows(), std::vector<std::string>{"SAVER.A"});
  EXPECT_EQ(selectedLibraryRow(library())->entry.totalSectors, 50) << "the saver answer came with the file";
  EXPECT_EQ(library().used, 50);
}

TEST_F(FlashPageTestCase, RowsSortAndRemovalSelectsItsNeighbour) {
  putRawGame("GAME.fds", 0, {run(32, 16)});
  startPage();
  Library& s = library();
  ASSERT_EQ(shownRows(), std::vector<std::string>{"GAME.fds"});
  EXPECT_EQ(s.used, 16);
  EXPECT_FALSE(applyButton()->isEnabled());
  EXPECT_TRUE(saveButton()->isEnabled());

  // Every step acts on the list as the step before left it.
  struct Step {
    const char* what;
    std::function<void()> action;
    std::vector<std::string> rows;
    int selected;
    int used;
    int removed;
    bool saveEnabled;
  } steps[] = {
      {"the on-flash game removed", [&] { removeRow(0); }, {}, -1, 0, 1, false},
      {"Delete on the empty list", [&] { pressDelete(); }, {}, -1, 0, 1, false},
      {"files added in any order show sorted",
       [&] {
         for (const char* name : {"c.fds", "A.fds", "GAME.fds", "b.fds"})
           ASSERT_TRUE(addFile(fdsImage(name, 1), false));
       },
       {"A.fds", "b.fds", "c.fds", "GAME.fds"}, 1, 64, 1, false},
      {"the last removed selects the new last", [&] { list()->setCurrentCell(3, 0); removeRow(3); },
       {"A.fds", "b.fds", "c.fds"}, 2, 48, 1, false},
      {"Delete removes the row at the caret", [&] { list()->setCurrentCell(0, 0); pressDelete(); },
       {"b.fds", "c.fds"}, 0, 32, 1, false},
      {"a new row removed and added again", [&] {
         removeRow(0);
         ASSERT_TRUE(addFile(at("b.fds"), false));
       },
       {"b.fds", "c.fds"}, 0, 32, 1, false},
      {"dropped files, up to the first refused one",
       [&] { drop({fdsImage("d.fds", 1), at("missing.fds"), fdsImage("e.fds", 1)}); },
       {"b.fds", "c.fds", "d.fds"}, 2, 48, 1, false},
      {"the only row removed", [&] {
         removeRow(0);
         removeRow(0);
         removeRow(0);
       },
       {}, -1, 0, 1, false},
  };
  for (Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    EXPECT_EQ(shownRows(), step.rows);
    EXPECT_EQ(s.selected, step.selected);
    EXPECT_EQ(list()->currentRow(), step.selected);
    EXPECT_EQ(s.used, step.used);
    EXPECT_EQ(static_cast<int>(s.removed.size()), step.removed);
    EXPECT_EQ(saveButton()->isEnabled(), step.saveEnabled);
    EXPECT_TRUE(s.changed);
    EXPECT_TRUE(applyButton()->isEnabled());
  }
}

TEST_F(FlashPageTestCase, CtrlShiftSaveDumpsTheMenuAreaAndTheGameTable) {
  putRawGame("ONE.fds", 0, {run(32, 16)});
  putRawGame("TWO.A", 2, {run(48, 17), run(65, 17)});
  Bytes menuArea(32768);
  for (size_t i = 0; i < menuArea.size(); ++i) menuArea[i] = static_cast<uint8_t>(i * 13 + 5);
  std::copy(menuArea.begin(), menuArea.end(), gadget::chip().memory.begin() + 0x10000);
  startPage();
  ASSERT_EQ(gameTable().count, 2);
  Bytes table(2 * sizeof(GameEntry));
  std::memcpy(table.data(), gameTable().games, table.size());
  Bytes expected = menuArea;
  expected.insert(expected.end(), table.begin(), table.end());

  struct Row {
    const char* what;
    bool exists;
    Answer overwrite;
    bool written;
  } rows[] = {
      {"a new file", false, Answer::Yes, true},
      {"an existing file kept", true, Answer::No, false},
      {"an existing file overwritten", true, Answer::Yes, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::string path = at("dump.bin");
    std::filesystem::remove(path);
    if (row.exists) writeFile(path, Bytes{1, 2, 3});
    answers.fileRequests.clear();
    answers.messages.clear();
    answers.files.push_back({true, path, 0});
    answers.message = [&](const MessageRequest&) { return row.overwrite; };
    pressSave(true);
    ASSERT_EQ(answers.fileRequests.size(), 1u);
    EXPECT_EQ(answers.fileRequests[0].title, "Save flash info");
    EXPECT_EQ(answers.fileRequests[0].name, "flashdump.bin");
    EXPECT_EQ(answers.fileRequests[0].filters[0].name, "BIN File (*.BIN)");
    EXPECT_EQ(answers.messages.size(), row.exists ? 1u : 0u);
    if (row.exists) {
      EXPECT_EQ(answers.messages[0].text, "File already exists.  Overwrite?");
    }
    EXPECT_EQ(readFile(path), row.written ? expected : Bytes({1, 2, 3}));
    EXPECT_TRUE(addButton()->isEnabled());
    EXPECT_TRUE(tabControl()->isEnabled());
  }
}

TEST_F(FlashPageTestCase, GamesComeBackFromTheGadgetAsTheFilesTheyWere) {
  useChip(configWithChip(0xEF, 0x40, 0x14));  // 1 MB: 224 sectors for the library
  // With the background eraser, as a user's tool has it: every operation
  // stops it first and starts it again after.
  startPage(true);
  ASSERT_TRUE(erasedMapLoaded());
  std::vector<SideSpec> two = {sideWithFiles({3000, 2000}, 0, 0), sideWithFiles({1000}, 1, 0)};
  std::string fds = fdsImage("Two sides.fds", two);
  std::string gd = gdImage("SAVES", 2, true, 4);
  std::string one = fdsImage("one.fds", 1, 5);
  for (const std::string& path : {fds, gd, one}) ASSERT_TRUE(addFile(path, false));
  apply();
  ASSERT_TRUE(answers.messages.empty()) << answers.messages[0].text;

  // The tab comes back to the same gadget: the games are what it lists.
  restartPage();
  ASSERT_EQ(shownRows(), (std::vector<std::string>{"one.fds", "SAVES.A", "Two sides.fds"}));
  struct Row {
    const char* game;
    const char* savedAs;
    Bytes expected;
  } rows[] = {
      {"one.fds", "one copy.fds", readFile(one)},
      {"SAVES.A", "SAVES copy.S", readFile(at("SAVES.S"))},
      {"Two sides.fds", "two copy.fds", readFile(fds)},
  };
  ASSERT_EQ(rows[2].expected.size(), 131016u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].game);
    list()->setCurrentCell(i, 0);
    ASSERT_TRUE(saveButton()->isEnabled());
    answers.files.push_back({true, at(rows[i].savedAs), 0});
    pressSave();
    Bytes saved = readFile(at(rows[i].savedAs));
    ASSERT_EQ(saved.size(), rows[i].expected.size());
    // Block for block: the first difference, if any, by its place.
    auto differ = std::mismatch(saved.begin(), saved.end(), rows[i].expected.begin());
    EXPECT_TRUE(differ.first == saved.end()) << "differs at byte " << (differ.first - saved.begin());
    EXPECT_TRUE(addButton()->isEnabled());
  }
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(FlashPageTestCase, ASaveThatFailsSaysWhichSide) {
  useChip(configWithChip(0xEF, 0x40, 0x14));
  startPage();
  ASSERT_TRUE(addFile(fdsImage("three.fds", 3, 1), false));
  apply();
  ASSERT_EQ(gameTable().count, 1);
  // The second side's track loses its first block's start mark and checksum.
  const GameEntry& game = gameTable().games[0];
  size_t track = size_t(game.sectors[1][0]) * 4096 + 256;
  std::fill(gadget::chip().memory.begin() + track, gadget::chip().memory.begin() + track + 200, 0x00);
  std::string path = at("three copy.fds");
  answers.files.push_back({true, path, 0});
  pressSave();
  ASSERT_EQ(answers.messages.size(), 1u);
  const std::string& text = answers.messages[0].text;
  EXPECT_NE(text.find("three.fds"), std::string::npos) << text;
  EXPECT_NE(text.find("Side 2 of 3"), std::string::npos) << text;
  EXPECT_TRUE(addButton()->isEnabled());
}

}  // namespace
