#include "window/disk_page.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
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
#include <functional>
#include <memory>
#include <thread>
#include <variant>

#include "core/settings.h"
#include "device/connection.h"
#include "disk/dump_check.h"
#include "drive/disk_read.h"
#include "drive/disk_write.h"
#include "window/dialog_units.h"
#include "window/gui_call.h"
#include "window/log_box.h"
#include "window/main_window.h"
#include "window/page_layout.h"
#include "window/page_state.h"
#include "window/page_questions.h"
#include "window/pages.h"
#include "window/window_port.h"

namespace {

// The system's fixed-pitch font; where the system names none that is (a
// platform without a font configuration), the first fixed-pitch family it has.
QFont fixedFont() {
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (QFontInfo(fixed).fixedPitch()) return fixed;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    fixed.setFamily(family);
    break;
  }
  return fixed;
}

constexpr int kMapColumns = 40;
constexpr int kMapRows = 3;
constexpr const char* kVerifySetting = "DiskVerify";
constexpr const char* kNameFromDatSetting = "DiskNameFromDat";

// The Disk page's own state: its controls, its block map and its Stop. The
// page holds it while it exists, a worker while it runs, so the page may go
// at any time: the controls are touched only on the GUI thread, through the
// port's channel, which is closed before they are destroyed.
struct DiskPage {
  ConnectionRef connection;                     // the window's; a worker holds it while it runs
  std::shared_ptr<const PortWidgets> widgets;  // the log, the bar, the channel
  QPointer<QPushButton> readButton;
  QPointer<QPushButton> writeButton;
  QPointer<QPushButton> stopButton;
  QPointer<QCheckBox> verify;
  QPointer<QCheckBox> nameFromDat;
  QPointer<QWidget> map;
  QSize cellSize;
  std::vector<BlockMapCell> blockMap;  // GUI thread only
  std::atomic<bool> stopRequested{false};
};
using PageState = std::shared_ptr<DiskPage>;

PageState stateOf(const QWidget* page) { return pageStateOf<DiskPage>(page); }

// What runs on the drive. One operation at a time in the program, whichever
// page started it: an operation outlives its page, and the window waits
// for it before the program ends.
enum Operation { kNone, kReading, kWriting };
std::atomic<int> running{kNone};

// The filters the drive's file dialogs remember, for as long as the program
// runs (a page lasts only while its tab is shown).
const std::shared_ptr<DiskDialogFilters> dialogFilters = std::make_shared<DiskDialogFilters>();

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
void drawMap(const DiskPage& p) {
  if (!p.map) return;
  qDeleteAll(p.map->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly));
  auto* grid = static_cast<QGridLayout*>(p.map->layout());
  // A side of many files keeps its three rows: its cells grow narrower.
  int count = static_cast<int>(p.blockMap.size());
  int columns = std::max(kMapColumns, (count + kMapRows - 1) / kMapRows);
  QSize size = p.cellSize;
  if (columns > kMapColumns) size.setWidth(std::max(2, p.map->width() / columns - grid->spacing()));
  for (int i = 0; i < count; ++i) {
    auto* cell = new QLabel(p.map);
    cell->setFixedSize(size);
    cell->setAutoFillBackground(true);
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Window, cellColour(p.blockMap[i].state));
    cell->setPalette(palette);
    cell->setToolTip(QString::fromStdString(p.blockMap[i].tip));
    grid->addWidget(cell, i / columns, i % columns);
  }
}

void setMap(DiskPage& p, const BlockMap& map) {
  p.blockMap.clear();
  for (const BlockCell& cell : map.cells) p.blockMap.push_back({cell.state, cell.name + ": " + stateText(cell.state)});
  drawMap(p);
}

// The tab control and both buttons are off exactly while an operation
// runs; Stop shows only then.
void showBusy(const DiskPage& p, bool busy) {
  if (p.readButton) p.readButton->setEnabled(!busy);
  if (p.writeButton) p.writeButton->setEnabled(!busy);
  if (p.stopButton) p.stopButton->setVisible(busy);
  if (tabControl()) tabControl()->setEnabled(!busy);
}

// The events the port leaves to the page, on the GUI thread.
void showPageEvent(const std::weak_ptr<DiskPage>& page, const PortEvent& event) {
  PageState p = page.lock();
  if (!p) return;
  if (const auto* busy = std::get_if<Busy>(&event)) showBusy(*p, busy->busy);
  if (const auto* map = std::get_if<BlockMap>(&event)) setMap(*p, *map);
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

// One drive operation at a time, even before its worker has disabled the
// buttons. The worker holds the page's state and its port, and lets them
// go before it says it has ended.
void startWorker(const PageState& page, Operation operation, std::function<void(const Port&)> work) {
  int idle = kNone;
  if (!running.compare_exchange_strong(idle, operation)) return;
  page->stopRequested = false;
  setMap(*page, {});
  if (page->widgets->status) page->widgets->status->clear();
  Port port = makeWindowPort(page->widgets, [page] { return page->stopRequested.load(); });
  std::thread([page = PageState(page), port, work = std::move(work)]() mutable {
    work(port);
    work = nullptr;
    port = Port{};
    page.reset();
    running = kNone;
  }).detach();
}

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

void stopDiskOperation() {
  if (PageState page = stateOf(currentPage())) page->stopRequested = true;
}

const std::vector<BlockMapCell>& diskBlockMap() {
  static const std::vector<BlockMapCell> none;
  PageState page = stateOf(currentPage());
  return page ? page->blockMap : none;
}

void forgetDiskDialogFilters() {
  dialogFilters->read = 0;
  dialogFilters->write = 0;
}

namespace {

// The buttons and the check box at work; each press takes the page's state.
void connectControls(QWidget* page, const PageState& state, QPushButton* datButton, QPlainTextEdit* log) {
  QObject::connect(state->readButton, &QPushButton::clicked, page, [state] {
    ReadNaming naming;
    naming.nameFromDat = state->nameFromDat && state->nameFromDat->isChecked();
    startWorker(state, kReading, [connection = state->connection, filters = dialogFilters, naming](const Port& port) {
      readDiskThread(*connection, port, *filters, naming);
    });
  });
  QObject::connect(state->writeButton, &QPushButton::clicked, page, [state] {
    bool verify = state->verify && state->verify->isChecked();
    startWorker(state, kWriting, [connection = state->connection, filters = dialogFilters, verify](const Port& port) {
      writeDiskThread(*connection, port, *filters, verify);
    });
  });
  QObject::connect(state->stopButton, &QPushButton::clicked, page, [state] { state->stopRequested = true; });
  QObject::connect(datButton, &QPushButton::clicked, page, [page, log] { askDatFile(page, log); });
  QObject::connect(state->verify, &QCheckBox::toggled, page, [](bool on) { storeBoxSetting(kVerifySetting, on); });
  QObject::connect(state->nameFromDat, &QCheckBox::toggled, page,
                   [](bool on) { storeBoxSetting(kNameFromDatSetting, on); });
}

// The port's own widgets; the events it leaves to the page go to the page's state.
std::shared_ptr<const PortWidgets> portWidgets(QWidget* page, QPlainTextEdit* log, QProgressBar* bar,
                                               QLabel* status, const PageState& state) {
  auto widgets = std::make_shared<PortWidgets>();
  widgets->channel = openGuiChannel(page);
  widgets->page = page;
  widgets->log = log;
  widgets->bar = bar;
  widgets->barPalette = bar->palette();
  widgets->status = status;
  widgets->pageEvent = [weak = std::weak_ptr<DiskPage>(state)](const PortEvent& event) {
    showPageEvent(weak, event);
  };
  return widgets;
}

}  // namespace

QWidget* createDiskPage(QWidget* mainWindow, const ConnectionRef& connection) {
  QWidget* page = newPage(mainWindow);
  DialogUnits units = dialogUnits(mainWindow->font());
  auto state = std::make_shared<DiskPage>();
  state->connection = connection;
  auto* log = new QPlainTextEdit(page);
  log->setReadOnly(true);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Block ranges and sizes line up in columns.
  log->setFont(fixedFont());
  log->setGeometry(units.rect(7, 30, 300, 128));
  // How the last read or write ended, until the next one starts.
  auto* status = new QLabel(page);
  status->setObjectName(QStringLiteral("statusLine"));
  status->setGeometry(units.rect(7, 161, 300, 12));
  // Three rows of cells above the log.
  auto* map = new QWidget(page);
  map->setGeometry(units.rect(7, 7, 300, 20));
  auto* grid = new QGridLayout(map);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(1);
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  state->cellSize = units.rect(0, 0, 6, 6).size();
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
  // Each box as wide as its text in this font: the two share the room
  // between Stop and "Write disk...".
  const QRect verifyAt = units.rect(216, 180, 32, 12);
  const int verifyWidth = std::max(verifyAt.width(), verify->sizeHint().width());
  verify->setGeometry(verifyAt.right() + 1 - verifyWidth, verifyAt.y(), verifyWidth, verifyAt.height());
  verify->setChecked(boxSetting(kVerifySetting));
  auto* nameBox = new QCheckBox(QStringLiteral("Name from DAT"), page);
  nameBox->setObjectName(QStringLiteral("nameFromDatBox"));
  nameBox->setToolTip(QStringLiteral("Save a read the DAT knows under its game's name, never over another file"));
  const QRect nameAt = units.rect(156, 180, 60, 12);
  nameBox->setGeometry(nameAt.x(), nameAt.y(), std::max(nameAt.width(), nameBox->sizeHint().width()), nameAt.height());
  nameBox->setChecked(boxSetting(kNameFromDatSetting));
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
  followPageSize(status, kGrowWidth | kMoveDown);
  followPageSize(map, kGrowWidth);
  followPageSize(verify, kMoveRight | kMoveDown);
  followPageSize(nameBox, kMoveDown);
  followPageSize(readButton, kMoveDown);
  followPageSize(writeButton, kMoveRight | kMoveDown);
  followPageSize(datButton, kMoveDown);
  followPageSize(stopButton, kMoveDown);
  followPageSize(bar, kGrowWidth | kMoveDown);
  state->readButton = readButton;
  state->writeButton = writeButton;
  state->stopButton = stopButton;
  state->verify = verify;
  state->nameFromDat = nameBox;
  state->map = map;
  state->widgets = portWidgets(page, log, bar, status, state);
  keepWithPage(page, state);
  connectControls(page, state, datButton, log);
  for (QWidget* child : {static_cast<QWidget*>(log), static_cast<QWidget*>(status), static_cast<QWidget*>(readButton),
                         static_cast<QWidget*>(writeButton), static_cast<QWidget*>(bar),
                         static_cast<QWidget*>(map), static_cast<QWidget*>(verify),
                         static_cast<QWidget*>(datButton), static_cast<QWidget*>(nameBox)})
    child->show();
  return page;
}

void destroyDiskPage(QWidget* page) {
  PageState state = stateOf(page);
  if (!state) return;
  closeGuiChannel(state->widgets->channel);
  state->blockMap.clear();
}
