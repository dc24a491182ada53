// Starting the tool with and without a gadget, and its window's tabs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include "core/port.h"
#include "device/connection.h"
#include "gadget_fixture.h"
#include "quiet_settings.h"
#include "store/store_message.h"
#include "wait.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/main_window.h"
#include "window/program.h"

#include <thread>

namespace {

std::vector<MessageRequest> shown;
std::vector<QWidget*> shownOwners;
Answer record(const MessageRequest& request, QWidget* owner) {
  shown.push_back(request);
  shownOwners.push_back(owner);
  return Answer::Ok;
}
const DialogScript script{record, nullptr, nullptr};

class StartupTest : public GadgetTest {
 protected:
  void SetUp() override {
    GadgetTest::SetUp();
    settings.enter(std::string("startup-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    shown.clear();
    shownOwners.clear();
    setDialogScript(&script);
  }
  void TearDown() override {
    if (mainWindow()) closeMainWindow();
    setDialogScript(nullptr);
    settings.leave();
    GadgetTest::TearDown();
  }
  QuietSettings settings;
  int start() {
    int code = 0;
    traceOf([&] { code = startProgram(connection); });
    return code;
  }
};

TEST_F(StartupTest, WithoutAGadgetOnlyAMessageIsShown) {
  struct Row {
    bool otherDevice;
    std::string caption;
  } rows[] = {{false, "Oops"}, {true, builtInCaption()}};
  for (const Row& row : rows) {
    startGadget(gadget::Config{});
    gadget::unplug();
    if (row.otherDevice) {
      gadget::Identity other;
      other.path = "virtual:beef";
      other.vendorId = 0x0416;
      other.productId = 0xBEEF;
      other.product = "Other";
      gadget::addDevice(other);
    }
    shown.clear();
    shownOwners.clear();
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(mainWindow(), nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Device not found.");
    EXPECT_EQ(shown[0].caption, row.caption);
    EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(shownOwners[0], nullptr);
    // The other device is opened and closed, and asked nothing.
    EXPECT_EQ(gadget::opens().size(), row.otherDevice ? 1u : 0u);
    EXPECT_EQ(gadget::closes().size(), gadget::opens().size());
    EXPECT_TRUE(gadget::requests().empty());
  }
  EXPECT_EQ(std::string(builtInCaption()).size(), 11u);
}

TEST_F(StartupTest, WindowOpensWithThreeTabsAndTheFlashPage) {
  EXPECT_EQ(start(), -1);
  ASSERT_NE(mainWindow(), nullptr);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(mainWindow()->windowTitle().toStdString(), "Lorikeet (128M)");
  QTabWidget* tabs = tabControl();
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0).toStdString(), "Flash");
  EXPECT_EQ(tabs->tabText(1).toStdString(), "Disk");
  EXPECT_EQ(tabs->tabText(2).toStdString(), "PC Load");
  EXPECT_EQ(currentPageIndex(), 0);
  // The gadget was opened by the start and again by the Flash page.
  EXPECT_EQ(gadget::opens().size(), 2u);

  // The pages are 314 x 222 dialog units and fill the tab control's page area.
  DialogUnits units = dialogUnits(mainWindow()->font());
  QWidget* page = currentPage();
  EXPECT_EQ(page->geometry(), pageRect());
  EXPECT_EQ(page->size(), QSize(units.width(314), units.height(222)));
  QWidget* area = tabs->currentWidget();
  QRect areaInWindow(area->mapTo(mainWindow(), QPoint(0, 0)), area->size());
  EXPECT_EQ(areaInWindow, pageRect());
  EXPECT_TRUE(mainWindow()->rect().contains(pageRect()));
}

TEST_F(StartupTest, AtFirmwareZeroTheConnectionClosesWithoutAMessage) {
  // An 8 MB chip, so the title cannot be one left from an earlier open.
  gadget::Config firmwareZero = configWithChip(0xEF, 0x40, 0x17);
  firmwareZero.identity.release = 0x0300;
  startGadget(firmwareZero);
  std::string trace;
  int code = 1;
  trace = traceOf([&] { code = startProgram(connection); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(mainWindow(), nullptr);
  // The open identified the flash and closed quietly; only the start-up's own box follows.
  EXPECT_EQ(trace, "Opened Lorikeet (16D0:0AAA:0300:LK-000001:1740EF:64M:PCBv0:FWv0)\n");
  EXPECT_EQ(gadget::closes().size(), 1u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Device not found.");

  // With the window open, a gadget that comes back with firmware 0: the next
  // open closes it, says nothing, and the title shows the flash size.
  startGadget(gadget::Config{});
  shown.clear();
  shownOwners.clear();
  ASSERT_EQ(start(), -1);
  gadget::reset(firmwareZero);
  traceOf([] { tabControl()->setCurrentIndex(1); });
  trace = traceOf([] { tabControl()->setCurrentIndex(0); });
  EXPECT_EQ(trace, "Opened Lorikeet (16D0:0AAA:0300:LK-000001:1740EF:64M:PCBv0:FWv0)\n");
  EXPECT_EQ(mainWindow()->windowTitle().toStdString(), "Lorikeet (64M)");
  EXPECT_EQ(connection->info.hidDevice, nullptr);
  EXPECT_TRUE(shown.empty());
}

TEST_F(StartupTest, SwitchingTabsReplacesThePage) {
  ASSERT_EQ(start(), -1);
  QPointer<QWidget> flash = currentPage();
  traceOf([] { tabControl()->setCurrentIndex(1); });
  EXPECT_TRUE(flash.isNull());
  EXPECT_EQ(currentPageIndex(), 1);
  QPointer<QWidget> disk = currentPage();
  ASSERT_FALSE(disk.isNull());
  size_t opensBefore = gadget::opens().size();
  traceOf([] { tabControl()->setCurrentIndex(0); });
  EXPECT_TRUE(disk.isNull());
  EXPECT_EQ(gadget::opens().size(), opensBefore + 1);  // the new Flash page opens the gadget
  EXPECT_EQ(mainWindow()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
}

TEST_F(StartupTest, ClosingTheWindowDestroysPageAndWindow) {
  ASSERT_EQ(start(), -1);
  QPointer<QWidget> page = currentPage();
  QPointer<QWidget> window = mainWindow();
  window->close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(page.isNull());
  EXPECT_TRUE(window.isNull());
  EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(StartupTest, TheWindowGrowsAndTheDiskPageWithIt) {
  ASSERT_EQ(start(), -1);
  QWidget* window = mainWindow();
  QSize first = window->size();
  EXPECT_EQ(window->minimumSize(), first);
  traceOf([] { tabControl()->setCurrentIndex(1); });
  auto* log = currentPage()->findChild<QPlainTextEdit*>();
  auto buttons = currentPage()->findChildren<QPushButton*>();
  auto* bar = currentPage()->findChild<QProgressBar*>();
  auto* dat = currentPage()->findChild<QPushButton*>("datButton");
  auto* stop = currentPage()->findChild<QPushButton*>("stopButton");
  ASSERT_TRUE(log && buttons.size() == 4 && dat && stop && bar);
  EXPECT_TRUE(QFontInfo(log->font()).fixedPitch());
  QRect logBefore = log->geometry();
  QRect readBefore = buttons[0]->geometry();
  QRect writeBefore = buttons[1]->geometry();
  QRect datBefore = dat->geometry();
  QRect stopBefore = stop->geometry();
  QRect barBefore = bar->geometry();
  QSize tabsBefore = tabControl()->size();
  const QSize grow(120, 90);
  window->resize(first + grow);
  QCoreApplication::processEvents();
  EXPECT_EQ(tabControl()->size(), tabsBefore + grow);
  EXPECT_EQ(currentPage()->size(), pageRect().size() + grow);
  EXPECT_EQ(log->geometry(), QRect(logBefore.topLeft(), logBefore.size() + grow));
  EXPECT_EQ(buttons[0]->geometry(), readBefore.translated(0, grow.height()));
  EXPECT_EQ(buttons[1]->geometry(), writeBefore.translated(grow.width(), grow.height()));
  EXPECT_EQ(dat->geometry(), datBefore.translated(0, grow.height()));
  EXPECT_EQ(stop->geometry(), stopBefore.translated(0, grow.height()));
  EXPECT_EQ(bar->geometry(), QRect(barBefore.topLeft() + QPoint(0, grow.height()),
                                   barBefore.size() + QSize(grow.width(), 0)));
  // A page made while the window is large fills it at once.
  traceOf([] { tabControl()->setCurrentIndex(0); });
  traceOf([] { tabControl()->setCurrentIndex(1); });
  log = currentPage()->findChild<QPlainTextEdit*>();
  EXPECT_EQ(log->size(), logBefore.size() + grow);
}

TEST_F(StartupTest, StoreWarningsFromAWorkerAreBoxesOfTheMainWindow) {
  EXPECT_EQ(start(), -1);
  ASSERT_NE(mainWindow(), nullptr);
  std::atomic<bool> returned{false};
  // A worker holds a copy of the port it works for.
  std::thread worker([&returned, port = mainWindowPort()] {
    storeWarning(port, "Menu's too big", "Oops");
    returned = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return returned.load(); }));
  worker.join();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Menu's too big");
  EXPECT_EQ(shown[0].caption, "Oops");
  EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
  EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(shownOwners[0], mainWindow());
}

}  // namespace
