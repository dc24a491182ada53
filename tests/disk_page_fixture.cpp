#include "disk_page_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "disk/image_files.h"
#include "disk/read_analysis.h"
#include "wait.h"
#include "window/disk_page.h"
#include "window/main_window.h"
#include "window/program.h"

namespace {

DialogAnswers* current = nullptr;

FileAnswer scriptedFile(const FileRequest& request, QWidget*) {
  current->fileRequests.push_back(request);
  if (current->files.empty()) return FileAnswer{};
  FileAnswer answer = current->files.front();
  current->files.pop_front();
  return answer;
}

Answer scriptedMessage(const MessageRequest& request, QWidget*) {
  current->messages.push_back(request);
  return current->message ? current->message(request) : Answer::Ok;
}

int scriptedChoice(const ChoiceRequest& request, QWidget* owner) {
  current->choices.push_back(request);
  current->choiceOwners.push_back(owner);
  return current->choice ? current->choice(request) : 0;
}

const DialogScript script{scriptedMessage, scriptedChoice, scriptedFile};

template <class T>
T* child(int index = 0) {
  QList<T*> all = currentPage()->findChildren<T*>();
  return index < all.size() ? all[index] : nullptr;
}

}  // namespace

void scriptDialogs(DialogAnswers* answers) {
  current = answers;
  setDialogScript(answers ? &script : nullptr);
}

void DiskPageTest::SetUp() {
  GadgetTest::SetUp();
  folder = freshFolder(testing::UnitTest::GetInstance()->current_test_info()->name());
  settings.enter(std::string("disk-") + testing::UnitTest::GetInstance()->current_test_info()->name());
  scriptDialogs(&answers);
  forgetDiskDialogFilters();
  resetReadAnalysis();
  resetDialogFolders();
  traceOf([this] { startProgram(connection); });
  tabControl()->setCurrentIndex(1);
}

void DiskPageTest::TearDown() {
  if (mainWindow()) closeMainWindow();
  // A worker left behind by a failed test must not outlive the gadget it uses.
  EXPECT_TRUE(waitUntil([] { return !diskOperationRunning(); })) << "a drive operation outlived its test";
  scriptDialogs(nullptr);
  removeTree(folder);
  settings.leave();
  GadgetTest::TearDown();
}

void DiskPageTest::readNextSidesThenDone(int sides) {
  sidesRead = 0;
  answers.choice = [this, sides](const ChoiceRequest& request) {
    if (request.caption != "Next disk") return 0;
    if (++sidesRead >= sides) return 0;
    gadget::selectSide(sidesRead);
    return 1;
  };
}

std::vector<Bytes> fdsSides(const std::vector<SideSpec>& sides) {
  std::vector<Bytes> out;
  for (const SideSpec& s : sides) out.push_back(fdsSide(s));
  return out;
}

QPlainTextEdit* DiskPageTest::logBox() { return child<QPlainTextEdit>(); }
QPushButton* DiskPageTest::readButton() { return child<QPushButton>(0); }
QPushButton* DiskPageTest::writeButton() { return child<QPushButton>(1); }
QPushButton* DiskPageTest::stopButton() {
  return currentPage()->findChild<QPushButton*>(QStringLiteral("stopButton"));
}
QProgressBar* DiskPageTest::bar() { return child<QProgressBar>(); }
std::string DiskPageTest::statusLine() {
  return currentPage()->findChild<QLabel*>(QStringLiteral("statusLine"))->text().toStdString();
}

std::string DiskPageTest::press(QPushButton* button) {
  // Not captured: a failed expectation in a dialog callback prints there.
  button->click();
  EXPECT_TRUE(pumpUntil([] { return !diskOperationRunning(); })) << "the drive operation never ended";
  QCoreApplication::processEvents();
  return logBox()->toPlainText().toStdString();
}

std::string DiskPageTest::readDisk(const std::string& path, int filter) {
  answers.files.push_back({true, path, filter});
  return press(readButton());
}

std::string DiskPageTest::writeDisk(const std::string& path, int filter) {
  answers.files.push_back({true, path, filter});
  return press(writeButton());
}
