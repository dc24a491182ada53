// The PC Load tab in the main window on the virtual gadget: its controls,
// Open... through the scripted chooser, the side arrows, its one worker, and
// a game's save landing in the image file through the page.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "disk_page_fixture.h"
#include "device/request_retry.h"
#include "gadget/gadget.h"
#include "pcload_fixture.h"
#include "quiet_settings.h"
#include "wait.h"
#include "window/dialog_units.h"
#include "window/main_window.h"
#include "window/pcload_page.h"
#include "window/program.h"

namespace {

constexpr int kPcLoadTab = 2;
const std::string kGreeting = "Connect FDS RAM adapter to load disks from PC.";

class PcLoadPageTest : public PcLoadTest {
 protected:
  void SetUp() override {
    PcLoadTest::SetUp();
    settings.enter(std::string("pcload-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    scriptDialogs(&answers);
    resetDialogFolders();
    traceOf([this] { startProgram(connection); });
  }

  void TearDown() override {
    if (mainWindow()) closeMainWindow();
    // A page that failed to stop its worker must not leave it running on.
    EXPECT_TRUE(waitForEmuWorker(pageWorker, kWaitLimit)) << "the page's worker outlived its test";
    pageWorker.reset();
    scriptDialogs(nullptr);
    settings.leave();
    PcLoadTest::TearDown();
  }

  QuietSettings settings;

  // Shows the tab as the user's click does; the worker it started has told
  // the gadget that no disk is in.
  void showPage() {
    tabControl()->setCurrentIndex(kPcLoadTab);
    pageWorker = publishedEmuWorker();
    if (pageWorker) {
      EXPECT_TRUE(pumpUntil([this] { return countEvents("S 20 00") > 0; }));
    }
  }

  template <class T>
  T* control(const char* name) {
    QWidget* page = currentPage();
    return page ? page->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  QPushButton* openButton() { return control<QPushButton>("open"); }
  QPushButton* insertButton() { return control<QPushButton>("insert"); }
  std::string sideText() { return control<QLabel>("sideText")->text().toStdString(); }
  std::string pathText() { return control<QLineEdit>("imagePath")->text().toStdString(); }
  std::string logBoxText() { return control<QPlainTextEdit>("log")->toPlainText().toStdString(); }
  std::string statusText() { return control<QLabel>("status")->text().toStdString(); }

  // Open... answered with this file; the worker's answer is awaited by the caller.
  void choose(const std::string& path, bool addSaver = false) {
    answers.files.push_back(FileAnswer{true, path, 0, {path}, addSaver});
    openButton()->click();
  }
  bool showsSide(const std::string& text) {
    return pumpUntil([&] { return sideText() == text; });
  }
  // Insert/Eject pressed and its answer seen: every command before it has been taken.
  void toggleAndWait() {
    std::string before = insertButton()->text().toStdString();
    insertButton()->click();
    EXPECT_TRUE(pumpUntil([&] { return insertButton()->text().toStdString() != before; }));
  }
  std::vector<std::string> insertReports() {
    std::vector<std::string> out;
    for (const std::string& line : events())
      if (line.rfind("S 20", 0) == 0) out.push_back(line);
    return out;
  }

  DialogAnswers answers;
  EmuWorkerRef pageWorker;
};

TEST_F(PcLoadPageTest, ControlsSitInTheirPlacesAndGreet) {
  showPage();
  DialogUnits units = dialogUnits(mainWindow()->font());
  ASSERT_EQ(currentPage()->size(), QSize(units.width(314), units.height(222)));
  struct Row {
    QWidget* control;
    QRect dlu;
    bool enabled;
  } rows[] = {
      {control<QLineEdit>("imagePath"), {7, 7, 250, 14}, true},
      {openButton(), {265, 7, 42, 14}, true},
      {control<QWidget>("sideStepper"), {7, 25, 59, 14}, false},
      {insertButton(), {265, 25, 42, 14}, false},
      {control<QLabel>("sideText"), {73, 28, 66, 8}, true},
      {control<QPlainTextEdit>("log"), {7, 45, 300, 135}, true},
      {control<QLabel>("status"), {7, 184, 300, 12}, true},
      {control<QProgressBar>("progress"), {7, 201, 300, 14}, true},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.control, nullptr) << row.dlu.x() << "," << row.dlu.y();
    std::string name = row.control->objectName().toStdString();
    EXPECT_EQ(row.control->geometry(), units.rect(row.dlu.x(), row.dlu.y(), row.dlu.width(), row.dlu.height()))
        << name;
    EXPECT_EQ(row.control->isEnabled(), row.enabled) << name;
    EXPECT_TRUE(row.control->isVisibleTo(currentPage())) << name;
  }
  EXPECT_TRUE(control<QLineEdit>("imagePath")->isReadOnly());
  EXPECT_TRUE(control<QPlainTextEdit>("log")->isReadOnly());
  EXPECT_EQ(openButton()->text().toStdString(), "Open...");
  EXPECT_EQ(insertButton()->text().toStdString(), "Insert");
  QProgressBar* bar = control<QProgressBar>("progress");
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 69632);
  EXPECT_EQ(bar->value(), 0);
  // The greeting stands on the status line until a disk is served.
  EXPECT_EQ(statusText(), kGreeting);
  EXPECT_EQ(logBoxText(), "");
  EXPECT_EQ(sideText(), "");
  EXPECT_EQ(pathText(), "");
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(PcLoadPageTest, InsertAndTheArrowsWaitForAnImageWithSides) {
  writeFile(at("notes.txt"), Bytes(4000, 'x'));
  writeFile(at("one.fds"), fdsFile({sideWithFiles({10})}, true));
  writeFile(at("two.fds"), fdsFile({sideWithFiles({10}), sideWithFiles({10}, 1)}, false));
  struct Row {
    std::string file;
    std::string served;  // the file served afterwards
    std::string sideText;
    bool stepEnabled;
    bool insertEnabled;
    std::string insertText;
  } rows[] = {
      {"one.fds", "one.fds", "Side 1 / 1", false, true, "Eject"},
      // Refused: the disk served stays in, and the log says why.
      {"notes.txt", "one.fds", "Side 1 / 1", false, true, "Eject"},
      {"two.fds", "two.fds", "Side 1 / 2", true, true, "Eject"},
  };
  showPage();
  for (const Row& row : rows) {
    size_t reports = insertReports().size();
    choose(at(row.file));
    if (row.served != row.file) {
      ASSERT_TRUE(pumpUntil([&] {
        return logBoxText().find(at(row.file) + " is not a disk image") != std::string::npos;
      })) << logBoxText();
      EXPECT_EQ(insertReports().size(), reports);
    } else {
      // The gadget is told with the page's update: both have happened once it has been.
      ASSERT_TRUE(pumpUntil([&] { return insertReports().size() > reports; })) << row.file;
    }
    ASSERT_TRUE(pumpUntil([&] { return sideText() == row.sideText && pathText() == at(row.served); }))
        << row.file;
    EXPECT_EQ(insertReports().back(), row.insertEnabled ? "S 20 01" : "S 20 00") << row.file;
    EXPECT_EQ(control<QWidget>("sideStepper")->isEnabled(), row.stepEnabled) << row.file;
    EXPECT_EQ(insertButton()->isEnabled(), row.insertEnabled) << row.file;
    EXPECT_EQ(insertButton()->text().toStdString(), row.insertText) << row.file;
  }
}

TEST_F(PcLoadPageTest, OpenPostsOnlyAChosenPathThatFitsTheBuffer) {
  showPage();
  std::string longest = pathOfUnits(folder, 259, "x.fds");
  writeFile(longest, fdsFile({sideWithFiles({10})}, true));
  std::string tooLong = pathOfUnits(folder, 260, "y.fds");
  writeFile(tooLong, fdsFile({sideWithFiles({10})}, true));
  // Cancel posts nothing.
  openButton()->click();
  ASSERT_EQ(answers.fileRequests.size(), 1u);
  EXPECT_FALSE(answers.fileRequests[0].multiple);
  EXPECT_EQ(answers.fileRequests[0].checkBox, "Add saver disk");
  // One unit too many: refused whole, with the reason in the log box.
  choose(tooLong);
  EXPECT_EQ(logBoxText().rfind("The path is too long (more than 259 characters):\n" +
                                   tooLong.substr(0, 40),
                               0),
            0u)
      << logBoxText();
  choose(longest);
  ASSERT_TRUE(showsSide("Side 1 / 1"));
  EXPECT_EQ(pathText(), longest);
  // Taken in order: had Cancel or the long path posted anything, the worker
  // would have told the gadget before the one open it took. The worker shows
  // a side before it tells the gadget.
  ASSERT_TRUE(pumpUntil([&] { return insertReports().size() >= 2; }));
  EXPECT_EQ(insertReports(), (std::vector<std::string>{"S 20 00", "S 20 01"}));
}

TEST_F(PcLoadPageTest, AReadOnlyImageIsServedOnlyWhenTheUserSaysSo) {
#ifndef _WIN32
  if (geteuid() == 0) GTEST_SKIP() << "run as root: permissions do not bind, so a read-only file takes writes";
#endif
  std::string path = at("game.fds");
  writeFile(path, fdsFile({sideWithFiles({10})}, true));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  const std::string refusal =
      path + " is read-only, so the game's saves cannot be stored; make it writable or serve a copy";
  showPage();
  answers.message = [](const MessageRequest&) { return Answer::No; };
  choose(path);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, refusal + ".\n\nServe it without storing the game's saves?");
  EXPECT_EQ(answers.messages[0].defaultAnswer, Answer::No);
  EXPECT_EQ(logBoxText(), refusal + "\n");
  answers.message = [](const MessageRequest&) { return Answer::Yes; };
  choose(path);
  ASSERT_TRUE(showsSide("Side 1 / 1"));
  const std::string served = refusal + "\n" + "Served without saves: " + refusal + "\n" +
                             "Side 1 / 1 inserted: " + path + "\n";
  EXPECT_TRUE(pumpUntil([&] { return logBoxText() == served; })) << logBoxText();
  // Only the open that was served reached the worker.
  ASSERT_TRUE(pumpUntil([&] { return insertReports().size() >= 2; }));
  EXPECT_EQ(insertReports(), (std::vector<std::string>{"S 20 00", "S 20 01"}));
}

TEST_F(PcLoadPageTest, TheSaverAnswerTravelsWithTheChosenFile) {
  SideSpec a = sideWithFiles({64}, 0);
  writeFile(at("GAME.A"), gdSide(a));
  writeFile(at("GAME.B"), gdSide(sideWithFiles({32}, 1)));
  struct Row {
    bool addSaver;
    std::string sideText;
    std::string path;
  } rows[] = {
      {false, "Side 1 / 2", at("GAME.A")},
      {true, "Side 1 / 3", at("GAME.S")},
      {false, "Side 1 / 2", at("GAME.A")},
  };
  showPage();
  for (const Row& row : rows) {
    size_t reports = insertReports().size();
    choose(at("GAME.A"), row.addSaver);
    ASSERT_TRUE(pumpUntil([&] { return insertReports().size() > reports; })) << row.addSaver;
    ASSERT_TRUE(showsSide(row.sideText)) << row.addSaver << " shows " << sideText();
    EXPECT_TRUE(pumpUntil([&] { return pathText() == row.path; })) << pathText();
  }
}

TEST_F(PcLoadPageTest, TheArrowsStepThroughTheSidesAndStopAtEitherEnd) {
  writeFile(at("three.fds"),
            fdsFile({sideWithFiles({10}), sideWithFiles({10}, 1), sideWithFiles({10}, 0, 1)}, true));
  showPage();
  choose(at("three.fds"));
  ASSERT_TRUE(showsSide("Side 1 / 3"));
  struct Row {
    const char* arrow;
    std::string after;
  } rows[] = {
      {"previousSide", "Side 1 / 3"}, {"nextSide", "Side 2 / 3"},     {"nextSide", "Side 3 / 3"},
      {"nextSide", "Side 3 / 3"},     {"previousSide", "Side 2 / 3"}, {"previousSide", "Side 1 / 3"},
  };
  int step = 0;
  for (const Row& row : rows) {
    control<QToolButton>(row.arrow)->click();
    // Insert/Eject after each click: once its answer shows, the click's has too.
    toggleAndWait();
    // A side out shows no side text; the status line names it.
    if (insertButton()->text() == "Eject") {
      EXPECT_EQ(sideText(), row.after) << "click " << step << " on " << row.arrow;
    } else {
      EXPECT_EQ(sideText(), "") << "click " << step << " on " << row.arrow;
      EXPECT_EQ(statusText(), row.after + " ejected.") << "click " << step << " on " << row.arrow;
    }
    ++step;
  }
  // Steps keep the drive's state: ejected and inserted by the toggles alone.
  EXPECT_EQ(insertButton()->text().toStdString(), "Eject");
}

TEST_F(PcLoadPageTest, TheStatusLineAndTheBarFollowTheAdapter) {
  writeFile(at("game.fds"), fdsFile({sideWithFiles({20000, 20000})}, true));
  gadget::setConsoleScript({gadget::consoleBoot()});
  showPage();
  QProgressBar* bar = control<QProgressBar>("progress");
  std::vector<int> values;
  QObject::connect(bar, &QProgressBar::valueChanged, bar, [&values](int value) { values.push_back(value); });
  choose(at("game.fds"));
  ASSERT_TRUE(waitPassHandled(1));
  ASSERT_TRUE(pumpUntil([&] { return statusText() == "Serving Side 1 / 1 to the RAM adapter."; })) << statusText();
  // The pass read the whole side: the bar rose with every chunk and stays
  // full (but for the side's last gap) after it.
  ASSERT_TRUE(pumpUntil([&] { return bar->value() > bar->maximum() * 99 / 100; })) << bar->value();
  EXPECT_GT(static_cast<int>(values.size()), 100);
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_FALSE(pumpUntil([&] { return bar->value() < bar->maximum() * 99 / 100; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(sideText(), "Side 1 / 1");
  // Out, the side text goes and the bar starts anew; in again, the page
  // waits for the adapter, whose script has ended.
  toggleAndWait();
  EXPECT_EQ(statusText(), "Side 1 / 1 ejected.");
  EXPECT_EQ(sideText(), "");
  EXPECT_EQ(bar->value(), 0);
  toggleAndWait();
  EXPECT_EQ(statusText(), "Side 1 / 1 inserted; waiting for the RAM adapter.");
  EXPECT_EQ(sideText(), "Side 1 / 1");
}

TEST_F(PcLoadPageTest, AWorkerThatEndsAloneSaysWhyAndTurnsOpenOff) {
  writeFile(at("game.fds"), fdsFile({sideWithFiles({10})}, true));
  showPage();
  gadget::failNth(gadget::RequestKind::GetFeature, 0x21, 1, kRequestTries);  // a poll is asked again: refused at every try
  choose(at("game.fds"));
  ASSERT_TRUE(pumpUntil([&] { return !openButton()->isEnabled(); }));
  EXPECT_EQ(statusText(), "PC Load ended: the gadget stopped answering");
  EXPECT_NE(logBoxText().find("emuReadState() failed\n"), std::string::npos) << logBoxText();
}

TEST_F(PcLoadPageTest, ASecondWorkerIsRefusedWhileTheFirstIsThere) {
  // A worker opens the gadget anew: never while the Flash page's eraser uses it.
  tabControl()->setCurrentIndex(1);
  startWorker();
  ASSERT_TRUE(waitDisplays(1));
  tabControl()->setCurrentIndex(kPcLoadTab);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].text, "You shouldn't see this");
  EXPECT_EQ(answers.messages[0].caption, "Error");
  EXPECT_EQ(answers.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(publishedEmuWorker(), worker);
  EXPECT_EQ(logBoxText(), "");
  EXPECT_EQ(statusText(), kGreeting);
  // The page has no worker of its own: what it posts goes nowhere, and the
  // one that is there is not told.
  writeFile(at("one.fds"), fdsFile({sideWithFiles({10})}, true));
  choose(at("one.fds"));
  tabControl()->setCurrentIndex(1);  // the Disk tab leaves the gadget as it is
  EXPECT_EQ(publishedEmuWorker(), worker);
  toggle();
  ASSERT_TRUE(waitDisplays(2));
  EXPECT_EQ(display(1).sideText, "") << "the page's open reached the other worker";
  // The worker shows its state before it tells the gadget.
  ASSERT_TRUE(pumpUntil([&] { return insertReports().size() >= 2; }));
  EXPECT_EQ(insertReports(), (std::vector<std::string>{"S 20 00", "S 20 00"}));
  // Once it has ended, the tab starts its own again.
  ASSERT_TRUE(stopWorker());
  showPage();
  EXPECT_NE(pageWorker, nullptr);
  EXPECT_EQ(answers.messages.size(), 1u);
}

TEST_F(PcLoadPageTest, LeavingTheTabDuringAPassEndsTheWorkerAndEjects) {
  writeFile(at("game.fds"), fdsFile({sideWithFiles({20000, 20000})}, true));
  gadget::setConsoleScript({gadget::consoleBoot()});
  // The tenth chunk holds the pass until the page has told its worker to
  // quit, so the quit always comes in the middle of it.
  // Shared: the hook may outlive this body.
  auto inPass = std::make_shared<std::atomic<bool>>(false);
  auto chunks = std::make_shared<int>(0);
  gadgetEvents->setOnEvent([inPass, chunks](const std::string& line, int) {
    if (line != "W 22" || ++*chunks != 10) return;
    *inPass = true;
    EmuWorkerRef running = publishedEmuWorker();
    EXPECT_TRUE(waitUntil([&] { return running && emuQuitPending(running->queue); }));
  });
  showPage();
  choose(at("game.fds"));
  ASSERT_TRUE(pumpUntil([&] { return inPass->load(); }));
  QPointer<QWidget> page = currentPage();
  auto started = std::chrono::steady_clock::now();
  tabControl()->setCurrentIndex(0);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(page.isNull());
  // The page waited for its worker's end, not for its limit.
  EXPECT_TRUE(waitForEmuWorker(pageWorker, std::chrono::milliseconds(0)));
  EXPECT_LT(took, std::chrono::milliseconds(kPcLoadQuitWaitMs));
  EXPECT_EQ(publishedEmuWorker(), nullptr);
  std::vector<std::string> lines = events();
  auto lastChunk = std::find(lines.rbegin(), lines.rend(), "W 22");
  auto ejected = std::find(lines.rbegin(), lines.rend(), "S 20 00");
  ASSERT_NE(ejected, lines.rend());
  EXPECT_LT(ejected, lastChunk) << "the gadget was told after the last chunk";
  EXPECT_EQ(gadget::consolePasses(), 0);
  EXPECT_EQ(gadget::consoleStepsDone(), 0);
}

#ifndef _WIN32
// The worker's image becomes a pipe once the disk is in, so its next load
// hangs in the file's input until the test writes the pipe's end.
class PcLoadStalledWorkerTest : public PcLoadPageTest {
 protected:
  void SetUp() override {
    PcLoadPageTest::SetUp();
    writeFile(at("game.fds"), fdsFile({sideWithFiles({100})}, true));
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0600), 0);
    auto threads = requestThreads;
    std::string image = at("game.fds"), pipe = at("pipe");
    gadgetEvents->setOnEvent([threads, image, pipe](const std::string& line, int index) {
      // Ids of ended threads are given again: a number of each thread's own.
      static std::atomic<int> threadsSeen{0};
      thread_local int thread = ++threadsSeen;
      threads->resize(index + 1);
      (*threads)[index] = thread;
      if (line == "S 20 01") std::filesystem::rename(pipe, image);
    });
    gadget::setConsoleScript({gadget::consoleBoot()});
    showPage();
    choose(at("game.fds"));
    // The worker has opened the pipe and waits for its first bytes.
    ASSERT_TRUE(pumpUntil([&] {
      if (writer >= 0) return true;
      // Before the pipe takes its place the image is still the file.
      int end = ::open(image.c_str(), O_WRONLY | O_NONBLOCK);
      struct stat info;
      if (end >= 0 && ::fstat(end, &info) == 0 && S_ISFIFO(info.st_mode)) writer = end;
      if (end >= 0 && writer < 0) ::close(end);
      return writer >= 0;
    }));
  }
  void TearDown() override {
    release();
    PcLoadPageTest::TearDown();
  }
  // The pipe ends: the worker's read comes back empty.
  void release() {
    if (writer >= 0) ::close(writer);
    writer = -1;
  }
  // The thread of every request since the pipe was set up, by its index in
  // events().
  std::shared_ptr<std::vector<int>> requestThreads = std::make_shared<std::vector<int>>();
  int writer = -1;
};

TEST_F(PcLoadStalledWorkerTest, ATabSwitchWaitsForTheWorkerAndTheFlashPageComesOnlyAfterIt) {
  size_t before = events().size();
  tabControl()->setCurrentIndex(0);
  // The worker could not end: the page stays, its bar moving, with Stop.
  EXPECT_EQ(currentPageIndex(), kPcLoadTab);
  EXPECT_EQ(tabControl()->currentIndex(), kPcLoadTab);
  ASSERT_NE(control<QPushButton>("stop"), nullptr);
  EXPECT_TRUE(control<QPushButton>("stop")->isVisible());
  EXPECT_FALSE(openButton()->isVisible());
  EXPECT_EQ(control<QProgressBar>("progress")->maximum(), 0);
  EXPECT_NE(logBoxText().find("Waiting for PC Load to let the gadget go...\n"), std::string::npos);
  // Asked again while it waits, it waits on for the newer tab.
  tabControl()->setCurrentIndex(0);
  EXPECT_EQ(currentPageIndex(), kPcLoadTab);
  EXPECT_FALSE(pumpUntil([] { return currentPageIndex() != kPcLoadTab; }, std::chrono::milliseconds(300)));
  release();
  ASSERT_TRUE(pumpUntil([] { return currentPageIndex() == 0 && currentPage(); }));
  EXPECT_TRUE(waitForEmuWorker(pageWorker, std::chrono::milliseconds(0)));
  // The Flash page has opened the gadget and its eraser runs.
  ASSERT_TRUE(pumpUntil([&] { return events().size() > before + 5; }));
  std::vector<std::string> lines;
  std::vector<int> threads;
  {
    std::lock_guard<std::mutex> guard(gadgetEvents->lock);
    lines = gadgetEvents->lines;
    threads = *requestThreads;
  }
  ASSERT_EQ(lines.size(), threads.size());
  // The worker inserted the disk; other pages ask for report 0x21 too.
  int worker = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "S 20 01") worker = threads[i];
  size_t workersLast = 0, othersFirst = lines.size();
  for (size_t i = before; i < lines.size(); ++i) {
    if (threads[i] == worker) workersLast = i;
    if (threads[i] != worker && othersFirst == lines.size()) othersFirst = i;
  }
  EXPECT_EQ(lines[workersLast], "S 20 00") << "the worker's last word is the eject";
  EXPECT_LT(workersLast, othersFirst) << "a request of the Flash page came while the worker still had the gadget";
}

TEST_F(PcLoadStalledWorkerTest, StopKeepsThePageUntilTheWorkerHasEnded) {
  tabControl()->setCurrentIndex(1);
  ASSERT_TRUE(control<QPushButton>("stop")->isVisible());
  control<QPushButton>("stop")->click();
  EXPECT_FALSE(control<QPushButton>("stop")->isVisible());
  EXPECT_EQ(control<QProgressBar>("progress")->maximum(), kEmuBufferSize);
  EXPECT_NE(logBoxText().find("The page stays until PC Load lets the gadget go.\n"), std::string::npos);
  release();
  ASSERT_TRUE(pumpUntil([&] { return waitForEmuWorker(pageWorker, std::chrono::milliseconds(0)); }));
  ASSERT_TRUE(pumpUntil([&] { return !openButton()->isEnabled(); }));
  EXPECT_EQ(currentPageIndex(), kPcLoadTab);
  // Now it lets the page go at once.
  tabControl()->setCurrentIndex(1);
  EXPECT_EQ(currentPageIndex(), 1);
}
#endif

TEST_F(PcLoadPageTest, AGameSavesIntoTheImageFileThroughThePage) {
  SideSpec first = sideWithFiles({100, 300}, 0);
  SideSpec second = sideWithFiles({200, 50}, 1);
  Bytes saved = bytesOf(200, 0x42);
  std::string path = at("game.fds");
  Bytes original = fdsFile({first, second}, true);
  writeFile(path, original);
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleAskSide(1), gadget::consoleSave(0, saved)});
  showPage();
  choose(path);
  // Booted from side 1; the game now asks for side 2 and waits for the user.
  ASSERT_TRUE(pumpUntil([] { return gadget::consoleStepsDone() >= 1; }));
  EXPECT_EQ(gadget::consoleSeenSide(), fdsSide(first));
  ASSERT_TRUE(showsSide("Side 1 / 2"));
  control<QToolButton>("nextSide")->click();
  ASSERT_TRUE(pumpUntil([] { return gadget::consoleStepsDone() >= 3; })) << gadget::consoleError();
  EXPECT_EQ(gadget::consoleSeenSide(), fdsSide(second));
  // The new file's bytes at their place in side 2, every other byte as it was.
  Bytes expected = fdsFile({first, withFileData(second, 0, saved)}, true);
  ASSERT_TRUE(pumpUntil([&] { return readFile(path) == expected; })) << logBoxText();
  auto firstChange = std::mismatch(expected.begin(), expected.end(), original.begin()).first - expected.begin();
  EXPECT_GE(firstChange, 16 + 65500) << "side 1 was changed";
  EXPECT_LT(firstChange, static_cast<long>(expected.size())) << "nothing was saved";
  // The log tells what the command line tells: the side put in, each pass,
  // the save, and where the original is kept.
  EXPECT_TRUE(pumpUntil([&] {
    return logBoxText().find("The original is kept in " + path + ".bak\n") != std::string::npos;
  })) << logBoxText();
  const std::string log = logBoxText();
  for (const std::string& line : std::vector<std::string>{"Side 1 / 2 inserted: " + path + "\n", "Pass 1: the adapter reads Side 1 / 2\n",
                                  "Side 2 / 2 inserted: " + path + "\n", "The game saves to Side 2 / 2\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  EXPECT_EQ(sideText(), "Side 2 / 2");
  EXPECT_EQ(readFile(path + ".bak"), original);
}

}  // namespace
