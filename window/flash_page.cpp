#include "window/flash_page.h"

#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QHeaderView>
#include <QTableWidget>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "device/connection.h"
#include "device/flash.h"
#include "disk/file_save.h"
#include "disk/image_files.h"
#include "library/library_apply.h"
#include "library/library_ui.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/game_save.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"
#include "window/dialog_units.h"
#include "window/gui_call.h"
#include "window/image_chooser.h"
#include "window/main_window.h"
#include "window/page_layout.h"
#include "window/page_questions.h"
#include "window/pages.h"

namespace {

// Name, the first side's game code, version, disk and side, kind, sides,
// sectors and state.
constexpr int kListColumns = 9;

// What a worker uses of the page. The page makes one when it is created; a
// worker takes its own copy when it starts, so the page may go away at any
// time: the controls are touched only on the GUI thread, through the
// channel, which is closed before they are destroyed.
struct FlashPageLink {
  GuiChannel channel;
  QPointer<QWidget> page;
  QPointer<QTableWidget> list;
  QPointer<QPushButton> addButton;
  QPointer<QPushButton> removeButton;
  QPointer<QPushButton> saveButton;
  QPointer<QPushButton> applyButton;
  QPointer<QProgressBar> bar;
  QPointer<QLabel> usage;   // the library's used and free sectors, in figures
  QPointer<QLabel> status;  // the last refusal, result or failure, until the next action
  QPalette barPalette;
};

using Link = std::shared_ptr<const FlashPageLink>;

// The page's own state on the GUI thread.
struct PageState {
  Link link;
  bool mirroring = false;  // the list box is being set from the list: its signals are ours
  bool barRed = false;     // the colour the bar returns to after a blink
  QPointer<QTimer> blinkTimer;
  int blinkStep = 0;
  // Ctrl and Shift as they were when Save... was released.
  Qt::KeyboardModifiers saveModifiers;
};

PageState page;
thread_local Link workerLink;

enum Operation { kNone, kApplying, kSaving, kDumping };
std::atomic<int> running{kNone};
// The user chose to quit while an Apply ran: the window waits for its end,
// and no box of the worker's holds that end up.
std::atomic<bool> quitting{false};

// Long enough for the game under way to finish when a running Apply is asked
// to stop; a worker that takes longer ends with the process.
constexpr auto kWorkerDeadline = std::chrono::seconds(10);

constexpr int kBlinkMs = 150;
constexpr int kBlinkSteps = 6;  // red, own colour, three times

Link link() { return workerLink ? workerLink : page.link; }

// A message of several lines as one: "These games were not written:" and
// its list on one line, the list's names between commas.
QString statusSentence(const std::string& text) {
  QStringList parts;
  bool listing = false;
  for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
    if (listing && !parts.isEmpty()) {
      parts.last() += (parts.last().endsWith(':') ? " " : ", ") + line;
    } else {
      parts << line;
    }
    listing = listing || line.endsWith(':');
  }
  return parts.join(' ');
}

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// On the GUI thread the call runs at once; from a worker it is queued, in order.
void onPage(std::function<void(const FlashPageLink&)> call) {
  Link l = link();
  if (!l) return;
  if (onGuiThread()) {
    if (guiChannelOpen(l->channel)) call(*l);
    return;
  }
  guiPost(l->channel, [l, call] { call(*l); });
}

void paintBar(const FlashPageLink& l, bool red) {
  QPalette palette = l.barPalette;
  if (red) palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
  l.bar->setPalette(palette);
}

void startWorker(std::function<int()> worker, Operation operation) {
  int idle = kNone;
  if (!page.link || !running.compare_exchange_strong(idle, operation)) return;
  std::thread([worker, l = page.link] {
    workerLink = l;
    worker();
    // Whatever the worker showed is on the page before it counts as ended.
    guiRun(l->channel, [] {});
    workerLink.reset();
    running = kNone;
  }).detach();
}

// The red blink of a refused file: the bar's colour follows the timer, so
// the page keeps working meanwhile.
void blinkBar() {
  if (!page.link || !page.blinkTimer) return;
  page.blinkStep = 0;
  paintBar(*page.link, true);
  page.blinkTimer->start(kBlinkMs);
}

void blinkTick() {
  if (!page.link) return;
  ++page.blinkStep;
  bool red = page.blinkStep % 2 == 0;
  if (page.blinkStep >= kBlinkSteps - 1) {
    page.blinkTimer->stop();
    red = page.barRed;
  }
  paintBar(*page.link, red);
}

Answer pageAskMessage(MessageRequest request);

// A file whose name a game in the list already has is added only when the
// user says so: two games of one name are hard to tell apart afterwards.
// Declining skips the file and goes on with the next.
bool addFileAskingAboutItsName(const std::string& path, bool addSaver) {
  LibraryRow added;
  added.text = path;
  std::string name = displayedText(added);
  const auto& rows = libraryState().rows;
  bool taken = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return displayedText(*row) == name; });
  // The same file twice is most often a second Add by mistake.
  bool sameFile = std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return !row->onFlash && row->text == path; });
  if (taken) {
    MessageRequest request;
    request.text = sameFile ? name + " is already in the list, to be written. Add the same file again?"
                            : "A game named " + name + " is already in the list. Add another of the same name?";
    request.buttons = MessageButtons::YesNo;
    request.icon = MessageIcon::Question;
    request.defaultAnswer = Answer::No;
    if (pageAskMessage(request) != Answer::Yes) return true;
  }
  return addLibraryFile(path, addSaver);
}

void setStatus(const QString& text) {
  if (!page.link || !page.link->status) return;
  page.link->status->setText(text);
  page.link->status->setToolTip(text);
}

// Each action starts with an empty status line: what it says is about it alone.
void clearStatus() { setStatus(QString()); }

void pressAdd() {
  if (running != kNone) return;
  clearStatus();
  chooseImageFiles(page.link ? page.link->page.data() : nullptr, true, addFileAskingAboutItsName);
  updateSaveButton();
}

// The list's selected rows, highest first, so that each removal leaves the
// others' indexes as they were; the struck-out rows after the list are not
// the list's.
std::vector<int> selectedListRows() {
  std::vector<int> out;
  if (!page.link) return out;
  int count = static_cast<int>(libraryState().rows.size());
  for (const QModelIndex& index : page.link->list->selectionModel()->selectedRows())
    if (index.row() < count) out.push_back(index.row());
  std::sort(out.rbegin(), out.rend());
  return out;
}

void removeSelectedRows() {
  std::vector<int> chosen = selectedListRows();
  if (chosen.empty() && libraryState().selected >= 0) chosen.push_back(libraryState().selected);
  if (chosen.empty()) return;
  clearStatus();
  for (int index : chosen) removeLibraryRow(index);
}

void pressRemove() {
  if (running != kNone) return;
  removeSelectedRows();
}

void pressApply() {
  LibraryState& s = libraryState();
  if (s.busy) {
    if (page.link) page.link->applyButton->setEnabled(false);
    s.stopRequest = true;
    return;
  }
  if (running != kNone) return;
  clearStatus();
  // A stop asked of an earlier Apply (or by its failure) is not this one's.
  s.stopRequest = false;
  startWorker(applyLibrary, kApplying);
}

void pressSave() {
  if (running != kNone) return;
  Qt::KeyboardModifiers held = page.saveModifiers | QGuiApplication::queryKeyboardModifiers();
  page.saveModifiers = Qt::NoModifier;
  clearStatus();
  if ((held & Qt::ControlModifier) && (held & Qt::ShiftModifier)) {
    startWorker(dumpFlashInfo, kDumping);
    return;
  }
  const LibraryRow* row = selectedLibraryRow();
  if (!row) return;
  startWorker([copy = *row] { return saveSelectedGame(copy); }, kSaving);
}

void dropFiles(QDropEvent* event, QWidget* viewport) {
  if (running != kNone || !viewport->rect().contains(event->position().toPoint())) return;
  clearStatus();
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    if (!addFileAskingAboutItsName(url.toLocalFile().toStdString(), false)) break;
  }
  updateSaveButton();
}

// The list's keys and drops reach the page here.
class ListEvents : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!page.link) return false;
    QTableWidget* list = page.link->list;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (watched != list || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
        if (running == kNone) removeSelectedRows();
        return true;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls()) return false;
        drop->acceptProposedAction();
        dropFiles(drop, list->viewport());
        return true;
      }
      default:
        return false;
    }
  }
};

// Ctrl and Shift count as they are when the button is released.
class SaveButtonEvents : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)
      page.saveModifiers = static_cast<QInputEvent*>(event)->modifiers();
    return false;
  }
};

}  // namespace

namespace {

const char* stateText(ShownRow::State state) {
  switch (state) {
    case ShownRow::State::OnGadget: return "on the gadget";
    case ShownRow::State::ToBeWritten: return "to be written";
    case ShownRow::State::ToBeRemoved: return "to be removed";
  }
  return "";
}

void pageShowRows(const std::vector<ShownRow>& rows, int selected) {
  onPage([rows, selected](const FlashPageLink& l) {
    page.mirroring = true;
    l.list->clearContents();
    l.list->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
      const ShownRow& row = rows[r];
      QString cells[kListColumns] = {QString::fromStdString(row.name),     QString::fromStdString(row.gameCode),
                                     QString::fromStdString(row.version),  QString::fromStdString(row.disk),
                                     QString::fromStdString(row.side),     QString::fromStdString(row.kind),
                                     QString::number(row.sides),           QString::number(row.sectors),
                                     stateText(row.state)};
      bool removed = row.state == ShownRow::State::ToBeRemoved;
      for (int c = 0; c < kListColumns; ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        // A removed game is still on the gadget until Apply: struck out, and
        // not to be chosen again.
        item->setFlags(removed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (c == 2 || c == 3 || c == 6 || c == 7) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (removed) {
          QFont font = item->font();
          font.setStrikeOut(true);
          item->setFont(font);
        }
        l.list->setItem(r, c, item);
      }
    }
    if (selected >= 0) {
      l.list->setCurrentCell(selected, 0);
    } else {
      l.list->clearSelection();
      l.list->setCurrentIndex(QModelIndex());
    }
    page.mirroring = false;
  });
}

void pageSetBar(int position) {
  onPage([position](const FlashPageLink& l) { l.bar->setValue(position); });
}

// Figures beside the bar, which shows work while an operation runs.
void pageShowUsage(int used, int capacity) {
  onPage([used, capacity](const FlashPageLink& l) {
    QString tip =
        QString("%1 of the library's %2 sectors used, %3 free (4 KB sectors)").arg(used).arg(capacity).arg(capacity - used);
    l.usage->setText(QString("Sectors: %1 used, %2 free").arg(used).arg(capacity - used));
    l.usage->setToolTip(tip);
    l.bar->setToolTip(tip);
  });
}

void pageSetBarRed(bool red) {
  onPage([red](const FlashPageLink& l) {
    if (&l == page.link.get()) page.barRed = red;
    paintBar(l, red);
  });
}

void pageSetSaveEnabled(bool enabled) {
  onPage([enabled](const FlashPageLink& l) { l.saveButton->setEnabled(enabled); });
}

void pageSetEditing(bool enabled) {
  onPage([enabled](const FlashPageLink& l) {
    l.list->setEnabled(enabled);
    l.addButton->setEnabled(enabled);
    l.removeButton->setEnabled(enabled);
    if (tabControl()) tabControl()->setEnabled(enabled);
  });
}

void pageSetApply(bool enabled, const char* text) {
  QString label = QString::fromUtf8(text);
  onPage([enabled, label](const FlashPageLink& l) {
    l.applyButton->setText(label);
    l.applyButton->setEnabled(enabled);
  });
}

void pageSay(const std::string& sentence) {
  QString text = statusSentence(sentence);
  onPage([text](const FlashPageLink& l) {
    l.status->setText(text);
    l.status->setToolTip(text);
  });
}

Answer pageAskMessage(MessageRequest request) {
  if (quitting) return answerThatEnds(request.buttons);
  // A message with only OK tells a failure or a refusal: the status line
  // keeps it once the box is gone. A question is not an outcome.
  if (request.buttons == MessageButtons::Ok) pageSay(request.text);
  Link l = link();
  return askMessageOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}

FileAnswer pageAskFile(FileRequest request) {
  Link l = link();
  return askFileOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}

// The page answers the library's requests with its controls and dialogs.
const LibraryUi kPageUi = {
    .showRows = pageShowRows,
    .setBar = pageSetBar,
    .setBarRed = pageSetBarRed,
    .setSaveEnabled = pageSetSaveEnabled,
    .setEditing = pageSetEditing,
    .setApply = pageSetApply,
    .askMessage = pageAskMessage,
    .askFile = pageAskFile,
    .blink = blinkBar,
    .refused = pageSay,
    .told = pageSay,
    .showUsage = pageShowUsage,
};

}  // namespace

bool flashOperationRunning() { return running.load() != kNone; }

const char* flashCloseQuestion() {
  return running.load() == kApplying ? "Games are being written to the gadget. Stop and quit?" : nullptr;
}

bool flashMayClose() {
  // A quit chosen during an Apply has been answered already.
  if (quitting || running.load() != kNone || !libraryState().changed) return true;
  MessageRequest request;
  request.text = "Apply the changes before quitting?";
  request.buttons = MessageButtons::ApplyDiscardCancel;
  request.icon = MessageIcon::Question;
  request.defaultAnswer = Answer::Apply;
  switch (pageAskMessage(request)) {
    case Answer::Discard: return true;
    case Answer::Apply:
      pressApply();
      // The window waits for the Apply's end while it runs.
      return true;
    default: return false;
  }
}

void stopFlashOperation() {
  quitting = true;
  libraryState().stopRequest = true;
}

void resetFlashPage() {
  page.saveModifiers = Qt::NoModifier;
  page.blinkStep = 0;
}

QWidget* createFlashPage(QWidget* mainWindow) {
  QWidget* widget = newPage(mainWindow);
  DialogUnits units = dialogUnits(mainWindow->font());
  auto l = std::make_shared<FlashPageLink>();
  l->page = widget;
  auto* list = new QTableWidget(0, kListColumns, widget);
  list->setGeometry(units.rect(7, 7, 242, 172));
  list->setHorizontalHeaderLabels({"Name", "Game", "Version", "Disk", "Side", "Kind", "Sides", "Sectors", "State"});
  list->verticalHeader()->hide();
  list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < kListColumns; ++c) list->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  list->setShowGrid(false);
  list->setWordWrap(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);
  list->setEnabled(false);
  auto button = [&](const char* text, int y) {
    auto* b = new QPushButton(QString::fromUtf8(text), widget);
    b->setGeometry(units.rect(257, y, 50, 14));
    b->setEnabled(false);
    followPageSize(b, y > 100 ? kMoveRight | kMoveDown : kMoveRight);
    return b;
  };
  l->addButton = button("Add...", 6);
  l->removeButton = button("Remove", 24);
  l->saveButton = button("Save...", 52);
  l->applyButton = button("Apply", 165);
  auto* bar = new QProgressBar(widget);
  bar->setGeometry(units.rect(7, 185, 173, 12));
  auto* usage = new QLabel(widget);
  usage->setObjectName("usage");
  usage->setGeometry(units.rect(185, 185, 122, 12));
  usage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* status = new QLabel(widget);
  status->setObjectName("status");
  status->setGeometry(units.rect(7, 202, 300, 14));
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  followPageSize(usage, kMoveRight | kMoveDown);
  followPageSize(status, kGrowWidth | kMoveDown);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  followPageSize(list, kGrowWidth | kGrowHeight);
  followPageSize(bar, kGrowWidth | kMoveDown);
  l->list = list;
  l->bar = bar;
  l->usage = usage;
  l->status = status;
  l->barPalette = bar->palette();
  l->channel = openGuiChannel(widget);
  quitting = false;
  page = PageState{};
  page.link = l;
  setLibraryUi(&kPageUi);
  page.blinkTimer = new QTimer(widget);
  page.blinkTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(page.blinkTimer, &QTimer::timeout, widget, blinkTick);

  list->installEventFilter(new ListEvents(list));
  list->viewport()->installEventFilter(new ListEvents(list));
  l->saveButton->installEventFilter(new SaveButtonEvents(l->saveButton));
  QObject::connect(l->addButton, &QPushButton::clicked, widget, pressAdd);
  QObject::connect(l->removeButton, &QPushButton::clicked, widget, pressRemove);
  QObject::connect(l->saveButton, &QPushButton::clicked, widget, pressSave);
  QObject::connect(l->applyButton, &QPushButton::clicked, widget, pressApply);
  QObject::connect(list, &QTableWidget::currentCellChanged, widget, [](int row, int, int, int) {
    if (page.mirroring || running != kNone) return;
    if (row >= static_cast<int>(libraryState().rows.size())) row = -1;
    libraryState().selected = row;
    updateSaveButton();
  });
  for (QObject* child : widget->children())
    if (child->isWidgetType()) static_cast<QWidget*>(child)->show();

  freeLibraryRows();
  if (!dev_open(mainWindowPort())) return widget;
  initSectorMap();
  loadErasedMap();
  loadLibraryList();
  libraryUiSetEditing(true);
  libraryUiSetApply(libraryState().changed, "Apply");
  updateSaveButton();
  startEraser();
  return widget;
}

void destroyFlashPage(QWidget* widget) {
  if (!page.link || page.link->page != widget) return;
  closeGuiChannel(page.link->channel);
  page = PageState{};
  // The tab control is disabled while a worker runs, so only closing the
  // window gets here then: a running Apply stops after its game.
  if (running.load() == kApplying) stopFlashOperation();
  auto deadline = std::chrono::steady_clock::now() + kWorkerDeadline;
  while (running.load() != kNone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A worker still running keeps the eraser, the map and the rows it uses.
  if (running.load() != kNone) return;
  stopEraser();
  storeErasedMap();
  freeLibraryRows();
}

