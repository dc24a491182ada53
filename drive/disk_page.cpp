/*
 * Keeps one page of widgets and a count of running workers, and carries calls from a worker thread
 * to those widgets. A button click starts a detached thread; the diskAsk and other disk functions
 * below wrap a question or an update in a lambda and hand it to the page's channel. createDiskPage
 * fills the shared record and opens that channel, and destroyDiskPage closes it before clearing
 * the record.
 */
#include "drive/disk_page.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <atomic>
#include <thread>

#include "app/dialog_units.h"
#include "app/gui_call.h"
#include "app/log_box.h"
#include "app/main_window.h"
#include "app/pages.h"
#include "drive/disk_read.h"
#include "drive/disk_ui.h"
#include "drive/disk_write.h"

namespace {

// The page while it exists; the workers reach it only through its channel.
struct DiskPage {
  QWidget* page = nullptr;
  QPlainTextEdit* log = nullptr;
  QPushButton* readButton = nullptr;
  QPushButton* writeButton = nullptr;
  QProgressBar* bar = nullptr;
  QPalette barPalette;
  GuiChannel channel;
};

DiskPage disk;
std::atomic<int> running{0};

// One drive operation at a time, even before its worker has disabled the buttons.
void startWorker(int (*worker)()) {
  // The test and the increment are two separate steps, which is enough because the two click
  // handlers are the callers and both run on the GUI thread.
  if (running.load() > 0) return;
  ++running;
  // Nothing joins the thread, so it can outlive the page; the count, not a thread handle, tells
  // that it still runs.
  std::thread([worker] {
    worker();
    --running;
  }).detach();
}

}  // namespace

bool diskOperationRunning() { return running.load() > 0; }

QWidget* createDiskPage(QWidget* mainWindow) {
  QWidget* page = newPage(mainWindow);
  DialogUnits units = dialogUnits(mainWindow->font());
  disk.page = page;
  disk.log = new QPlainTextEdit(page);
  disk.log->setReadOnly(true);
  disk.log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  disk.log->setGeometry(units.rect(7, 7, 300, 165));
  disk.readButton = new QPushButton(QStringLiteral("Read disk..."), page);
  disk.readButton->setGeometry(units.rect(7, 179, 59, 14));
  disk.writeButton = new QPushButton(QStringLiteral("Write disk..."), page);
  disk.writeButton->setGeometry(units.rect(248, 179, 59, 14));
  disk.bar = new QProgressBar(page);
  disk.bar->setGeometry(units.rect(7, 201, 300, 14));
  disk.bar->setRange(0, 100);
  disk.bar->setValue(0);
  disk.bar->setTextVisible(false);
  // Kept before the bar is ever coloured, so that diskSetBarRed(false) has the original to go back
  // to.
  disk.barPalette = disk.bar->palette();
  disk.channel = openGuiChannel(page);
  // With page as the context object, Qt drops the connection when the page is destroyed.
  QObject::connect(disk.readButton, &QPushButton::clicked, page, [] { startWorker(readDiskThread); });
  QObject::connect(disk.writeButton, &QPushButton::clicked, page, [] { startWorker(writeDiskThread); });
  for (QWidget* child : {static_cast<QWidget*>(disk.log), static_cast<QWidget*>(disk.readButton),
                         static_cast<QWidget*>(disk.writeButton), static_cast<QWidget*>(disk.bar)})
    child->show();
  return page;
}

void destroyDiskPage(QWidget* page) {
  // A page that is no longer the current one must not clear its successor's record.
  if (disk.page != page) return;
  // Comes first, because the lambdas sent through the channel use the pointers that the next line
  // sets to null.
  closeGuiChannel(disk.channel);
  disk = DiskPage{};
}

FileAnswer diskAskFile(FileRequest request) {
  return guiAsk<FileAnswer>(disk.channel, [request]() mutable {
    request.owner = disk.page;
    return askFile(request);
  }, FileAnswer{});
}

Answer diskAskMessage(MessageRequest request) {
  // The fallback never agrees to something: No or Cancel where the buttons offer it, Ok only for
  // the rest.
  Answer fallback = request.buttons == MessageButtons::YesNo ? Answer::No
                    : request.buttons == MessageButtons::OkCancel ? Answer::Cancel
                                                                  : Answer::Ok;
  return guiAsk<Answer>(disk.channel, [request]() mutable {
    request.owner = disk.page;
    return showMessage(request);
  }, fallback);
}

int diskAskChoice(ChoiceRequest request) {
  return guiAsk<int>(disk.channel, [request]() mutable {
    request.owner = disk.page;
    return showChoice(request);
  }, 0);
}

void diskSetBusy(bool busy) {
  guiPost(disk.channel, [busy] {
    disk.readButton->setEnabled(!busy);
    disk.writeButton->setEnabled(!busy);
    if (tabControl()) tabControl()->setEnabled(!busy);
  });
}

void diskSetBarRed(bool red) {
  guiPost(disk.channel, [red] {
    QPalette palette = disk.barPalette;
    if (red) palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    disk.bar->setPalette(palette);
  });
}

void diskLogSink(const char* text) {
  // The lambda owns its copy, so the caller's buffer need not last beyond this call.
  std::string copy = text;
  guiPost(disk.channel, [copy] { appendLog(copy.c_str(), disk.log); });
}

void diskProgress(float value) {
  // The cast drops the fraction, so 0.999 shows as 99; the clamp keeps values outside 0 to 1
  // within the bar's range.
  int position = std::clamp(static_cast<int>(value * 100), 0, 100);
  guiPost(disk.channel, [position] { disk.bar->setValue(position); });
}
