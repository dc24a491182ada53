#include "window/disk_page.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "core/settings.h"
#include "disk/dump_check.h"
#include "drive/disk_read.h"
#include "drive/disk_ui.h"
#include "drive/disk_write.h"
#include "window/dialog_units.h"
#include "window/gui_call.h"
#include "window/log_box.h"
#include "window/main_window.h"
#include "window/page_layout.h"
#include "window/page_questions.h"
#include "window/pages.h"

namespace {

// What a worker uses of the page. The page makes one when it is created; a
// worker takes its own copy when it starts, so the page may go away at any
// time: the controls are touched only on the GUI thread, through the
// channel, which is closed before they are destroyed.
struct DiskPageLink {
  GuiChannel channel;
  QPointer<QWidget> page;
  QPointer<QPlainTextEdit> log;
  QPointer<QPushButton> readButton;
  QPointer<QPushButton> writeButton;
  QPointer<QPushButton> stopButton;
  QPointer<QProgressBar> bar;
  QPointer<QWidget> map;
  QSize cellSize;
  QPalette barPalette;
};

using Link = std::shared_ptr<const DiskPageLink>;

// The page's link while the page exists (GUI thread only).
Link pageLink;
// The link of the worker running on this thread.
thread_local Link workerLink;

// The block map's cells (GUI thread only).
std::vector<BlockMapCell> blockMap;
constexpr int kMapColumns = 40;
constexpr int kMapRows = 3;
constexpr const char* kVerifySetting = "DiskVerify";
constexpr const char* kNameFromDatSetting = "DiskNameFromDat";

QColor cellColour(BlockState state) {
  switch (state) {
    case BlockState::Good: return QColor(0, 170, 0);
    case BlockState::BadChecksum: return QColor(220, 0, 0);
    case BlockState::Missing: return QColor(240, 160, 0);
    default: return QColor(200, 200, 200);
  }
}

const char* stateText(BlockState state) {
  switch (state) {
    case BlockState::Good: return "good";
    case BlockState::BadChecksum: return "bad checksum";
    case BlockState::Missing: return "missing";
    default: return "not yet read";
  }
}

// The cells again from the model: one small coloured box a block.
void drawMap(const DiskPageLink& l) {
  if (!l.map) return;
  qDeleteAll(l.map->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly));
  auto* grid = static_cast<QGridLayout*>(l.map->layout());
  // A side of many files keeps its three rows: its cells grow narrower.
  int count = static_cast<int>(blockMap.size());
  int columns = std::max(kMapColumns, (count + kMapRows - 1) / kMapRows);
  QSize size = l.cellSize;
  if (columns > kMapColumns) size.setWidth(std::max(2, l.map->width() / columns - grid->spacing()));
  for (int i = 0; i < count; ++i) {
    auto* cell = new QLabel(l.map);
    cell->setFixedSize(size);
    cell->setAutoFillBackground(true);
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Window, cellColour(blockMap[i].state));
    cell->setPalette(palette);
    cell->setToolTip(QString::fromStdString(blockMap[i].tip));
    grid->addWidget(cell, i / columns, i % columns);
  }
}

void setMap(const DiskPageLink& l, std::vector<BlockMapCell> cells) {
  blockMap = std::move(cells);
  drawMap(l);
}

// The page's boxes are kept in the settings, on or off.
bool boxSetting(const char* name) {
  int key = settingsOpenKey(kToolSettingsKey);
  uint32_t value = 0;
  bool on = key && settingsReadU32(key, name, value) && value != 0;
  if (key) settingsCloseKey(key);
  return on;
}

void storeBoxSetting(const char* name, bool on) {
  int key = settingsCreateKey(kToolSettingsKey);
  if (!key) return;
  settingsWriteU32(key, name, on ? 1 : 0);
  settingsCloseKey(key);
}

enum Operation { kNone, kReading, kWriting };
std::atomic<int> running{kNone};
std::atomic<bool> stopRequested{false};

// One drive operation at a time, even before its worker has disabled the buttons.
void startWorker(int (*worker)(), Operation operation) {
  int idle = kNone;
  if (!pageLink || !running.compare_exchange_strong(idle, operation)) return;
  stopRequested = false;
  setMap(*pageLink, {});
  std::thread([worker, link = pageLink] {
    workerLink = link;
    worker();
    workerLink.reset();
    running = kNone;
  }).detach();
}

Link link() { return workerLink ? workerLink : pageLink; }

}  // namespace

namespace {

FileAnswer pageAskFile(FileRequest request) {
  Link l = link();
  return askFileOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}

Answer pageAskMessage(MessageRequest request) {
  Link l = link();
  return askMessageOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}

int pageAskChoice(ChoiceRequest request) {
  Link l = link();
  return askChoiceOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}

void pageSetBusy(bool busy) {
  Link l = link();
  if (!l) return;
  guiPost(l->channel, [busy, l] {
    l->readButton->setEnabled(!busy);
    l->writeButton->setEnabled(!busy);
    l->stopButton->setVisible(busy);
    if (tabControl()) tabControl()->setEnabled(!busy);
  });
}

void pageSetBarRed(bool red) {
  Link l = link();
  if (!l) return;
  guiPost(l->channel, [red, l] {
    QPalette palette = l->barPalette;
    if (red) palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
    l->bar->setPalette(palette);
  });
}

void pageLog(const char* text) {
  Link l = link();
  if (!l) return;
  std::string copy = text;
  guiPost(l->channel, [copy, l] { appendLog(copy.c_str(), l->log); });
}

void pageProgress(float value) {
  Link l = link();
  if (!l) return;
  int position = std::clamp(static_cast<int>(value * 100), 0, 100);
  guiPost(l->channel, [position, l] { l->bar->setValue(position); });
}

bool pageStopRequested() { return stopRequested.load(); }

void pageShowBlocks(const std::vector<SideBlock>& blocks) {
  Link l = link();
  if (!l) return;
  std::vector<BlockMapCell> cells;
  for (size_t i = 0; i < blocks.size(); ++i)
    cells.push_back({blocks[i].state, blockName(blocks, static_cast<int>(i)) + ": " + stateText(blocks[i].state)});
  guiPost(l->channel, [cells = std::move(cells), l]() mutable { setMap(*l, std::move(cells)); });
}

// The page answers the drive operations with its dialogs and controls.
const DiskUi kPageUi = {pageAskFile,   pageAskMessage, pageAskChoice,     pageSetBusy,   pageSetBarRed,
                        pageLog,       pageProgress,   pageStopRequested, pageShowBlocks};

// "DAT...": the DAT file the reads' dumps are checked against, kept in the settings.
void askDatFile(QWidget* page, QPlainTextEdit* log) {
  FileRequest request;
  request.title = "DAT file";
  request.filters = {{"DAT file (*.dat;*.xml)", "*.dat;*.xml"}, {"All files (*.*)", "*"}};
  request.mustExist = true;
  request.purpose = Purpose::DatFile;
  FileAnswer answer = askFile(request, page);
  if (answer.accepted && !answer.path.empty()) appendLog(chooseDatFile(answer.path).c_str(), log);
}

}  // namespace

bool diskOperationRunning() { return running.load() != kNone; }

const char* diskCloseQuestion() {
  switch (running.load()) {
    case kReading: return "A disk is being read. Stop and quit?";
    case kWriting: return "A disk is being written. Stop and quit?";
    default: return nullptr;
  }
}

void stopDiskOperation() { stopRequested = true; }

const std::vector<BlockMapCell>& diskBlockMap() { return blockMap; }

QWidget* createDiskPage(QWidget* mainWindow) {
  QWidget* page = newPage(mainWindow);
  DialogUnits units = dialogUnits(mainWindow->font());
  auto link = std::make_shared<DiskPageLink>();
  link->page = page;
  auto* log = new QPlainTextEdit(page);
  log->setReadOnly(true);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Block ranges and sizes line up in columns.
  log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  log->setGeometry(units.rect(7, 30, 300, 142));
  // Three rows of cells above the log.
  auto* map = new QWidget(page);
  map->setGeometry(units.rect(7, 7, 300, 20));
  auto* grid = new QGridLayout(map);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  link->cellSize = units.rect(0, 0, 6, 6).size();
  auto* readButton = new QPushButton(QStringLiteral("Read disk..."), page);
  readButton->setGeometry(units.rect(7, 179, 59, 14));
  auto* writeButton = new QPushButton(QStringLiteral("Write disk..."), page);
  writeButton->setGeometry(units.rect(248, 179, 59, 14));
  auto* datButton = new QPushButton(QStringLiteral("DAT..."), page);
  datButton->setObjectName(QStringLiteral("datButton"));
  datButton->setToolTip(QStringLiteral("The DAT file that tells whether a read is a known dump"));
  datButton->setGeometry(units.rect(70, 179, 40, 14));
  auto* verify = new QCheckBox(QStringLiteral("Verify"), page);
  verify->setToolTip(QStringLiteral("Read each side back after writing it and compare its blocks"));
  verify->setObjectName(QStringLiteral("verifyBox"));
  verify->setGeometry(units.rect(216, 180, 32, 12));
  verify->setChecked(boxSetting(kVerifySetting));
  setVerifyAfterWrite(verify->isChecked());
  auto* nameBox = new QCheckBox(QStringLiteral("Name from DAT"), page);
  nameBox->setObjectName(QStringLiteral("nameFromDatBox"));
  nameBox->setToolTip(QStringLiteral("Save a read the DAT knows under its game's name, never over another file"));
  nameBox->setGeometry(units.rect(156, 180, 60, 12));
  nameBox->setChecked(boxSetting(kNameFromDatSetting));
  setNameFromDat(nameBox->isChecked());
  // Shown only while a read or write runs, between its two buttons.
  auto* stopButton = new QPushButton(QStringLiteral("Stop"), page);
  stopButton->setObjectName(QStringLiteral("stopButton"));
  stopButton->setToolTip(QStringLiteral("End the read or write; what is read so far is saved"));
  stopButton->setGeometry(units.rect(114, 179, 40, 14));
  stopButton->hide();
  auto* bar = new QProgressBar(page);
  bar->setGeometry(units.rect(7, 201, 300, 14));
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  followPageSize(log, kGrowWidth | kGrowHeight);
  followPageSize(map, kGrowWidth);
  followPageSize(verify, kMoveRight | kMoveDown);
  followPageSize(nameBox, kMoveDown);
  followPageSize(readButton, kMoveDown);
  followPageSize(writeButton, kMoveRight | kMoveDown);
  followPageSize(datButton, kMoveDown);
  followPageSize(stopButton, kMoveDown);
  followPageSize(bar, kGrowWidth | kMoveDown);
  link->log = log;
  link->readButton = readButton;
  link->writeButton = writeButton;
  link->stopButton = stopButton;
  link->bar = bar;
  link->map = map;
  link->barPalette = bar->palette();
  link->channel = openGuiChannel(page);
  pageLink = link;
  setDiskUi(&kPageUi);
  QObject::connect(readButton, &QPushButton::clicked, page, [] { startWorker(readDiskThread, kReading); });
  QObject::connect(writeButton, &QPushButton::clicked, page, [] { startWorker(writeDiskThread, kWriting); });
  QObject::connect(stopButton, &QPushButton::clicked, page, [] { stopDiskOperation(); });
  QObject::connect(datButton, &QPushButton::clicked, page, [page, log] { askDatFile(page, log); });
  QObject::connect(verify, &QCheckBox::toggled, page, [](bool on) {
    setVerifyAfterWrite(on);
    storeBoxSetting(kVerifySetting, on);
  });
  QObject::connect(nameBox, &QCheckBox::toggled, page, [](bool on) {
    setNameFromDat(on);
    storeBoxSetting(kNameFromDatSetting, on);
  });
  for (QWidget* child : {static_cast<QWidget*>(log), static_cast<QWidget*>(readButton),
                         static_cast<QWidget*>(writeButton), static_cast<QWidget*>(bar),
                         static_cast<QWidget*>(map), static_cast<QWidget*>(verify),
                         static_cast<QWidget*>(datButton), static_cast<QWidget*>(nameBox)})
    child->show();
  return page;
}

void destroyDiskPage(QWidget* page) {
  if (!pageLink || pageLink->page != page) return;
  closeGuiChannel(pageLink->channel);
  pageLink.reset();
  blockMap.clear();
}

