#include "flash_page_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QTableWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

#include "core/settings.h"
#include "library/library_edit.h"
#include "store/eraser.h"
#include "store/menu_builder.h"
#include "store/scan.h"
#include "wait.h"
#include "window/flash_page.h"
#include "window/main_window.h"
#include "window/program.h"
#include "window/update_check.h"

namespace {

template <class T>
T* child(int index = 0) {
  if (!currentPage()) return nullptr;
  QList<T*> all = currentPage()->findChildren<T*>(Qt::FindDirectChildrenOnly);
  return index < all.size() ? all[index] : nullptr;
}

}  // namespace

void FlashPageTest::SetUp() {
  StoreTest::SetUp();
  folder = freshFolder(std::string("flash-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  scriptDialogs(&answers);
  resetDialogFolders();
  resetFlashPage();
  resetMenuBuilder();
}

void FlashPageTest::TearDown() {
  closeWindow();
  holdUpdateCheck(false);
  scriptDialogs(nullptr);
  removeTree(folder);
  StoreTest::TearDown();
}

void FlashPageTest::startPage(bool eraser) {
  // The update check would create the tool's key, and with it start the
  // eraser: these tests decide about the key themselves.
  holdUpdateCheck(true);
  if (eraser) settingsCloseKey(settingsCreateKey(kToolSettingsKey));
  traceOf([this] { startProgram(connection); });
  ASSERT_NE(currentPage(), nullptr);
}

void FlashPageTest::restartPage() {
  closeWindow();
  resetStoreModules();
  startPage();
}

void FlashPageTest::closeWindow() {
  if (mainWindow()) traceOf([] { closeMainWindow(); });
  // A worker left behind by a failed test must not outlive the gadget it uses.
  EXPECT_TRUE(waitUntil([] { return !flashOperationRunning(); })) << "a Flash worker outlived its test";
  stopEraser();
}

std::string FlashPageTest::fdsImage(const std::string& name, const std::vector<SideSpec>& sides) {
  writeFile(at(name), fdsFile(sides, true));
  return at(name);
}

std::string FlashPageTest::fdsImage(const std::string& name, int sides, int seed) {
  std::vector<SideSpec> specs;
  for (int s = 0; s < sides; ++s) {
    SideSpec spec = sideWithFiles({1000 + 100 * seed, 2000 + s}, static_cast<uint8_t>(s % 2),
                                  static_cast<uint8_t>(s / 2));
    spec.game = name.substr(0, 4);
    specs.push_back(spec);
  }
  return fdsImage(name, specs);
}

std::string FlashPageTest::gdImage(const std::string& stem, int sides, bool withSave, int seed) {
  for (int s = 0; s < sides; ++s) {
    SideSpec spec = sideWithFiles({1500 + 100 * seed, 700 + s}, static_cast<uint8_t>(s % 2),
                                  static_cast<uint8_t>(s / 2));
    writeFile(at(stem + "." + std::string(1, static_cast<char>('A' + s))), gdSide(spec));
  }
  if (withSave) writeFile(at(stem + ".S"), gdSide(sideWithFiles({300}, 0, 0)));
  return at(stem + ".A");
}

Library& FlashPageTest::library() {
  static Library none;  // without a page: an empty list, so the test fails on its checks
  std::shared_ptr<Library> open = flashPageLibrary();
  if (!open) ADD_FAILURE() << "no Flash page is open";
  return open ? *open : none;
}

bool FlashPageTest::addFile(const std::string& path, bool addSaver) {
  std::shared_ptr<Library> open = flashPageLibrary();
  return open && addLibraryFile(*open, flashPagePort(), path, addSaver);
}

void FlashPageTest::removeRow(int index) {
  if (std::shared_ptr<Library> open = flashPageLibrary()) removeLibraryRow(*open, flashPagePort(), index);
}

void FlashPageTest::apply() {
  applyButton()->click();
  EXPECT_TRUE(pumpUntil([] { return !flashOperationRunning(); })) << "Apply never ended";
}

void FlashPageTest::pressSave(bool ctrlShift) {
  QPushButton* button = saveButton();
  Qt::KeyboardModifiers held = ctrlShift ? Qt::ControlModifier | Qt::ShiftModifier : Qt::NoModifier;
  QPointF inside(button->width() / 2.0, button->height() / 2.0);
  QPointF global = button->mapToGlobal(inside);
  QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::LeftButton, Qt::LeftButton, held);
  QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::LeftButton, Qt::NoButton, held);
  QApplication::sendEvent(button, &press);
  QApplication::sendEvent(button, &release);
  EXPECT_TRUE(pumpUntil([] { return !flashOperationRunning(); })) << "Save... never ended";
}

QTableWidget* FlashPageTest::list() { return child<QTableWidget>(); }
QPushButton* FlashPageTest::addButton() { return child<QPushButton>(0); }
QPushButton* FlashPageTest::removeButton() { return child<QPushButton>(1); }
QPushButton* FlashPageTest::saveButton() { return child<QPushButton>(2); }
QPushButton* FlashPageTest::applyButton() { return child<QPushButton>(3); }
QProgressBar* FlashPageTest::bar() { return child<QProgressBar>(); }

bool FlashPageTest::barRed() { return bar()->palette().color(QPalette::Highlight) == QColor(255, 0, 0); }

std::string FlashPageTest::statusText() {
  auto* label = currentPage()->findChild<QLabel*>("status");
  return label ? label->text().toStdString() : "(no status line)";
}

std::string FlashPageTest::usageText() {
  auto* label = currentPage()->findChild<QLabel*>("usage");
  return label ? label->text().toStdString() : "(no usage figures)";
}

std::vector<std::string> FlashPageTest::shownRows() {
  std::vector<std::string> out;
  for (int i = 0; i < list()->rowCount(); ++i)
    if (!list()->item(i, 0)->font().strikeOut()) out.push_back(list()->item(i, 0)->text().toStdString());
  return out;
}

std::vector<std::string> FlashPageTest::tableRows() {
  std::vector<std::string> out;
  for (int i = 0; i < list()->rowCount(); ++i) {
    std::string row = list()->item(i, 0)->font().strikeOut() ? "~" : "";
    for (int c = 0; c < list()->columnCount(); ++c) {
      if (c) row.append("|");
      row.append(list()->item(i, c)->text().toStdString());
    }
    out.push_back(row);
  }
  return out;
}

std::vector<std::string> gadgetGames(Connection& connection) {
  stopEraser();
  std::vector<std::string> out;
  if (!scanGames(connection)) return {"(scan failed)"};
  for (int i = 0; i < gameTable().count; ++i) out.push_back(gameTable().games[i].name);
  return out;
}
