#include "window/flash_page.h"

#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "device/connection.h"
#include "disk/image_sides.h"
#include "library/library_apply.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/sector_map.h"
#include "window/dialog_units.h"
#include "window/gui_call.h"
#include "window/image_chooser.h"
#include "window/main_window.h"
#include "window/page_layout.h"
#include "window/page_state.h"
#include "window/pages.h"
#include "window/window_port.h"

namespace {

// Name, the first side's game code, version, disk and side, kind, sides,
// sectors and state.
constexpr int kListColumns = 9;

struct FlashControls {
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

// The page's own state, on the GUI thread, kept with the page's widget. A
// worker takes its own copies of the library and the port when it starts, so
// the page may go away at any time: the port's channel is closed before the
// controls are destroyed.
struct FlashPage {
  std::shared_ptr<const FlashControls> controls;
  std::shared_ptr<Library> library;
  Port port;
  GuiChannel channel;
  bool loaded = false;     // the library was read: the controls may be used
  bool working = false;    // a worker's operation runs (from its Busy to its end)
  bool mirroring = false;  // the list box is being set from the list: its signals are ours
  QPointer<QTimer> blinkTimer;
  int blinkStep = 0;
  QPalette paletteBeforeBlink;  // what the bar returns to after a blink
  // Ctrl and Shift as they were when Save... was released.
  Qt::KeyboardModifiers saveModifiers;
};

using PageState = std::shared_ptr<FlashPage>;
using WeakState = std::weak_ptr<FlashPage>;

// The page the window shows now, if it is this one.
PageState shownPage() { return pageStateOf<FlashPage>(currentPage()); }

// What runs on the gadget for the Flash tab. One operation at a time in the
// program, whichever page started it: a worker outlives its page.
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

void setStatus(FlashPage& page, const QString& text) {
  if (!page.controls || !page.controls->status) return;
  page.controls->status->setText(text);
  page.controls->status->setToolTip(text);
}

// Each action starts with an empty status line: what it says is about it alone.
void clearStatus(FlashPage& page) { setStatus(page, QString()); }

// The controls as the list and the work allow: nothing while a worker runs
// but an Apply's Stop while it writes.
void showControls(FlashPage& page) {
  const FlashControls& c = *page.controls;
  LibraryView view = libraryView(*page.library);
  bool idle = page.loaded && !page.working;
  c.list->setEnabled(idle);
  c.addButton->setEnabled(idle);
  c.removeButton->setEnabled(idle);
  if (tabControl()) tabControl()->setEnabled(idle);
  c.saveButton->setEnabled(idle && view.saveable);
  bool writing = page.library->busy;
  c.applyButton->setText(writing ? "Stop" : "Apply");
  c.applyButton->setEnabled(writing || (idle && view.changed));
}

const char* stateText(ShownRow::State state) {
  switch (state) {
    case ShownRow::State::OnGadget: return "on the gadget";
    case ShownRow::State::ToBeWritten: return "to be written";
    case ShownRow::State::ToBeRemoved: return "to be removed";
  }
  return "";
}

void showRow(QTableWidget& list, int r, const ShownRow& row) {
  QString cells[kListColumns] = {QString::fromStdString(row.name),    QString::fromStdString(row.gameCode),
                                 QString::fromStdString(row.version), QString::fromStdString(row.disk),
                                 QString::fromStdString(row.side),    QString::fromStdString(row.kind),
                                 QString::number(row.sides),          QString::number(row.sectors),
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
    list.setItem(r, c, item);
  }
}

void showList(FlashPage& page) {
  QTableWidget& list = *page.controls->list;
  LibraryView view = libraryView(*page.library);
  page.mirroring = true;
  list.clearContents();
  list.setRowCount(static_cast<int>(view.rows.size()));
  for (int r = 0; r < static_cast<int>(view.rows.size()); ++r) showRow(list, r, view.rows[r]);
  if (view.selected >= 0) {
    list.setCurrentCell(view.selected, 0);
  } else {
    list.clearSelection();
    list.setCurrentIndex(QModelIndex());
  }
  page.mirroring = false;
}

// Figures beside the bar, which shows work while an operation runs.
void showUsageFigures(FlashPage& page, const Usage& usage) {
  const FlashControls& c = *page.controls;
  int used = usage.used, capacity = usage.capacity;
  c.bar->setValue(usagePosition(used, capacity));
  QString tip =
      QString("%1 of the library's %2 sectors used, %3 free (4 KB sectors)").arg(used).arg(capacity).arg(capacity - used);
  c.usage->setText(QString("Sectors: %1 used, %2 free").arg(used).arg(capacity - used));
  c.usage->setToolTip(tip);
  c.bar->setToolTip(tip);
}

// The red blink of a refused file: the bar's colour follows the timer, so
// the page keeps working meanwhile.
void blinkBar(FlashPage& page) {
  if (!page.controls || !page.blinkTimer) return;
  QProgressBar& bar = *page.controls->bar;
  if (!page.blinkTimer->isActive()) page.paletteBeforeBlink = bar.palette();
  page.blinkStep = 0;
  bar.setPalette(barPaletteFor(page.controls->barPalette, BarLook::Error));
  page.blinkTimer->start(kBlinkMs);
}

void endBlink(FlashPage& page) {
  if (!page.controls || !page.blinkTimer || !page.blinkTimer->isActive()) return;
  page.blinkTimer->stop();
  page.controls->bar->setPalette(page.paletteBeforeBlink);
}

void blinkTick(FlashPage& page) {
  if (!page.controls) return;
  ++page.blinkStep;
  if (page.blinkStep >= kBlinkSteps - 1) {
    endBlink(page);
    return;
  }
  bool red = page.blinkStep % 2 == 0;
  page.controls->bar->setPalette(barPaletteFor(page.controls->barPalette, red ? BarLook::Error : BarLook::Normal));
}

// What the window's port leaves to the page, on the GUI thread.
void pageEvent(const WeakState& weak, const PortEvent& event) {
  PageState state = weak.lock();
  if (!state || !state->controls) return;
  FlashPage& page = *state;
  if (const auto* status = std::get_if<StatusText>(&event)) {
    setStatus(page, statusSentence(status->text));
    if (status->refusal) blinkBar(page);
  } else if (const auto* busy = std::get_if<Busy>(&event)) {
    page.working = busy->busy;
    showControls(page);
  } else if (const auto* usage = std::get_if<Usage>(&event)) {
    showUsageFigures(page, *usage);
  } else if (std::holds_alternative<ListChanged>(event)) {
    showList(page);
    if (page.loaded && !page.working) showControls(page);
  }
}

// The port holds the page's state only weakly: the state holds the port.
Port makePagePort(const FlashControls& c, GuiChannel channel, std::shared_ptr<Library> library, const WeakState& page) {
  auto widgets = std::make_shared<PortWidgets>();
  widgets->channel = std::move(channel);
  widgets->page = c.page;
  widgets->bar = c.bar;
  widgets->barPalette = c.barPalette;
  widgets->status = c.status;
  widgets->pageEvent = [page](const PortEvent& event) { pageEvent(page, event); };
  Port port = makeWindowPort(widgets, [library] { return library->stopRequest.load(); });
  // A box with only OK tells a failure or a refusal: the status line keeps
  // it once the box is gone. Once the user has quit, no box holds up the
  // Apply's end.
  port.askMessage = [tell = port.tell, ask = port.askMessage](const MessageRequest& request) {
    if (quitting) return answerThatEnds(request.buttons);
    if (request.buttons == MessageButtons::Ok) tell(StatusText{request.text});
    return ask(request);
  };
  return port;
}

void startWorker(FlashPage& page, std::function<int()> worker, Operation operation) {
  int idle = kNone;
  if (!page.library || !running.compare_exchange_strong(idle, operation)) return;
  // The bar shows the work from its start, in its own colour.
  endBlink(page);
  std::thread([worker, channel = page.channel] {
    worker();
    // Whatever the worker showed is on the page before it counts as ended.
    guiRun(channel, [] {});
    running = kNone;
  }).detach();
}

// A file whose name a game in the list already has is added only when the
// user says so: two games of one name are hard to tell apart afterwards.
// Declining skips the file and goes on with the next.
bool addFileAskingAboutItsName(FlashPage& page, const std::string& path, bool addSaver) {
  if (!page.library) return false;
  LibraryRow added;
  added.text = path;
  std::string name = displayedText(added);
  const auto& rows = page.library->rows;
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
    if (portAsk(page.port, request) != Answer::Yes) return true;
  }
  if (!addLibraryFile(*page.library, page.port, path, addSaver)) return false;
  // The tab has no log: what the file lacks stays on the status line.
  std::string lacks;
  for (const std::string& warning : imageFileWarnings(path)) lacks += (lacks.empty() ? "" : " ") + warning;
  if (!lacks.empty()) portTell(page.port, StatusText{lacks});
  return true;
}

void pressAdd(const PageState& state) {
  if (running != kNone) return;
  clearStatus(*state);
  chooseImageFiles(state->controls ? state->controls->page.data() : nullptr, true,
                   [state](const std::string& path, bool addSaver) {
                     return addFileAskingAboutItsName(*state, path, addSaver);
                   });
}

// The list's selected rows, highest first, so that each removal leaves the
// others' indexes as they were; the struck-out rows after the list are not
// the list's.
std::vector<int> selectedListRows(FlashPage& page) {
  std::vector<int> out;
  if (!page.controls) return out;
  int count = static_cast<int>(page.library->rows.size());
  for (const QModelIndex& index : page.controls->list->selectionModel()->selectedRows())
    if (index.row() < count) out.push_back(index.row());
  std::sort(out.rbegin(), out.rend());
  return out;
}

void removeSelectedRows(FlashPage& page) {
  std::vector<int> chosen = selectedListRows(page);
  if (chosen.empty() && page.library && page.library->selected >= 0) chosen.push_back(page.library->selected);
  if (chosen.empty()) return;
  clearStatus(page);
  for (int index : chosen) removeLibraryRow(*page.library, page.port, index);
}

void pressRemove(FlashPage& page) {
  if (running != kNone) return;
  removeSelectedRows(page);
}

void pressApply(FlashPage& page) {
  if (!page.library) return;
  Library& library = *page.library;
  if (library.busy) {
    if (page.controls) page.controls->applyButton->setEnabled(false);
    library.stopRequest = true;
    return;
  }
  if (running != kNone) return;
  clearStatus(page);
  // A stop asked of an earlier Apply (or by its failure) is not this one's.
  library.stopRequest = false;
  startWorker(page, [library = page.library, port = page.port] { return applyLibrary(*library, port); }, kApplying);
}

void pressSave(FlashPage& page) {
  if (running != kNone || !page.library) return;
  Qt::KeyboardModifiers held = page.saveModifiers | QGuiApplication::queryKeyboardModifiers();
  page.saveModifiers = Qt::NoModifier;
  clearStatus(page);
  if ((held & Qt::ControlModifier) && (held & Qt::ShiftModifier)) {
    startWorker(
        page, [connection = page.library->connection, port = page.port] { return dumpFlashInfo(connection, port); },
        kDumping);
    return;
  }
  const LibraryRow* row = selectedLibraryRow(*page.library);
  if (!row) return;
  startWorker(
      page, [library = page.library, port = page.port, copy = *row] { return saveSelectedGame(*library, port, copy); },
      kSaving);
}

void dropFiles(FlashPage& page, QDropEvent* event, QWidget* viewport) {
  if (running != kNone || !viewport->rect().contains(event->position().toPoint())) return;
  clearStatus(page);
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    if (!addFileAskingAboutItsName(page, url.toLocalFile().toStdString(), false)) break;
  }
}

// The user moved the caret: Save... follows the row under it.
void selectionMoved(FlashPage& page, int row) {
  if (page.mirroring || running != kNone || !page.library) return;
  if (row >= static_cast<int>(page.library->rows.size())) row = -1;
  noteLibrarySelection(*page.library, row);
  page.controls->saveButton->setEnabled(libraryView(*page.library).saveable);
}

// The list's keys and drops reach the page here.
class ListEvents : public QObject {
 public:
  ListEvents(QObject* parent, WeakState page) : QObject(parent), page_(std::move(page)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    PageState state = page_.lock();
    if (!state || !state->controls) return false;
    FlashPage& page = *state;
    QTableWidget* list = page.controls->list;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (watched != list || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
        if (running == kNone) removeSelectedRows(page);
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
        dropFiles(page, drop, list->viewport());
        return true;
      }
      default:
        return false;
    }
  }

 private:
  WeakState page_;
};

// Ctrl and Shift count as they are when the button is released.
class SaveButtonEvents : public QObject {
 public:
  SaveButtonEvents(QObject* parent, WeakState page) : QObject(parent), page_(std::move(page)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    PageState page = page_.lock();
    if (page && (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease))
      page->saveModifiers = static_cast<QInputEvent*>(event)->modifiers();
    return false;
  }

 private:
  WeakState page_;
};

QTableWidget* newList(QWidget* widget, const DialogUnits& units) {
  auto* list = new QTableWidget(0, kListColumns, widget);
  list->setGeometry(units.rect(7, 7, 242, 172));
  list->setHorizontalHeaderLabels({"Name", "Game", "Version", "Disk", "Side", "Kind", "Sides", "Sectors", "State"});
  list->verticalHeader()->hide();
  // Every column as wide as what it shows, names too: a narrow window
  // scrolls the list rather than cut a game's name. The state takes what
  // room is left.
  for (int c = 0; c < kListColumns; ++c) list->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  list->horizontalHeader()->setStretchLastSection(true);
  list->setShowGrid(false);
  list->setWordWrap(false);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list->setAcceptDrops(true);
  list->viewport()->setAcceptDrops(true);
  list->setEnabled(false);
  followPageSize(list, kGrowWidth | kGrowHeight);
  return list;
}

// The list, the buttons (off until the library is read), the bar, the
// figures and the status line.
std::shared_ptr<FlashControls> newControls(QWidget* widget, const DialogUnits& units) {
  auto c = std::make_shared<FlashControls>();
  c->page = widget;
  c->list = newList(widget, units);
  auto button = [&](const char* text, int y) {
    auto* b = new QPushButton(QString::fromUtf8(text), widget);
    b->setGeometry(units.rect(257, y, 50, 14));
    b->setEnabled(false);
    followPageSize(b, y > 100 ? kMoveRight | kMoveDown : kMoveRight);
    return b;
  };
  c->addButton = button("Add...", 6);
  c->removeButton = button("Remove", 24);
  c->saveButton = button("Save...", 52);
  c->applyButton = button("Apply", 165);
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
  followPageSize(bar, kGrowWidth | kMoveDown);
  c->bar = bar;
  c->usage = usage;
  c->status = status;
  c->barPalette = bar->palette();
  return c;
}

// Each control's act on the page's state, for as long as the page has one.
template <typename Act>
auto onPage(const WeakState& weak, Act act) {
  return [weak, act](auto&&...) {
    if (PageState page = weak.lock()) act(page);
  };
}

void connectControls(QWidget* widget, const FlashControls& c, const PageState& page) {
  const WeakState weak = page;
  c.list->installEventFilter(new ListEvents(c.list, weak));
  c.list->viewport()->installEventFilter(new ListEvents(c.list, weak));
  c.saveButton->installEventFilter(new SaveButtonEvents(c.saveButton, weak));
  QObject::connect(c.addButton, &QPushButton::clicked, widget, onPage(weak, pressAdd));
  QObject::connect(c.removeButton, &QPushButton::clicked, widget, onPage(weak, [](const PageState& p) { pressRemove(*p); }));
  QObject::connect(c.saveButton, &QPushButton::clicked, widget, onPage(weak, [](const PageState& p) { pressSave(*p); }));
  QObject::connect(c.applyButton, &QPushButton::clicked, widget, onPage(weak, [](const PageState& p) { pressApply(*p); }));
  QObject::connect(c.list, &QTableWidget::currentCellChanged, widget, [weak](int row, int, int, int) {
    if (PageState p = weak.lock()) selectionMoved(*p, row);
  });
  page->blinkTimer = new QTimer(widget);
  page->blinkTimer->setTimerType(Qt::PreciseTimer);
  QObject::connect(page->blinkTimer, &QTimer::timeout, widget, onPage(weak, [](const PageState& p) { blinkTick(*p); }));
}

// The gadget's library read into the list, as the tab opens; the controls
// stay off when there is no gadget.
void loadFromGadget(FlashPage& page) {
  Connection& connection = *page.library->connection;
  if (!dev_open(connection, page.port)) return;
  initSectorMap(connection);
  loadErasedMap(connection);
  loadLibraryList(*page.library, page.port);
  page.loaded = true;
  showControls(page);
  startEraser(page.library->connection);
}

// A running Apply stops after the game it is writing, and its end asks nothing more.
void stopForQuit(Library* library) {
  quitting = true;
  if (library) library->stopRequest = true;
}

}  // namespace

bool flashOperationRunning() { return running.load() != kNone; }

const char* flashCloseQuestion() {
  return running.load() == kApplying ? "Games are being written to the gadget. Stop and quit?" : nullptr;
}

bool flashMayClose() {
  PageState shown = shownPage();
  // A quit chosen during an Apply has been answered already.
  if (quitting || running.load() != kNone || !shown || !shown->library->changed) return true;
  FlashPage& page = *shown;
  MessageRequest request;
  request.text = "Apply the changes before quitting?";
  request.buttons = MessageButtons::ApplyDiscardCancel;
  request.icon = MessageIcon::Question;
  request.defaultAnswer = Answer::Apply;
  switch (portAsk(page.port, request)) {
    case Answer::Discard: return true;
    case Answer::Apply:
      pressApply(page);
      // The window waits for the Apply's end while it runs.
      return true;
    default: return false;
  }
}

void stopFlashOperation() {
  PageState shown = shownPage();
  stopForQuit(shown ? shown->library.get() : nullptr);
}

void resetFlashPage() {
  PageState shown = shownPage();
  if (!shown) return;
  shown->saveModifiers = Qt::NoModifier;
  shown->blinkStep = 0;
}

std::shared_ptr<Library> flashPageLibrary() {
  PageState shown = shownPage();
  return shown ? shown->library : nullptr;
}

Port flashPagePort() {
  PageState shown = shownPage();
  return shown ? shown->port : Port{};
}

QWidget* createFlashPage(QWidget* mainWindow, const ConnectionRef& connection) {
  QWidget* widget = newPage(mainWindow);
  std::shared_ptr<FlashControls> controls = newControls(widget, dialogUnits(mainWindow->font()));
  quitting = false;
  auto page = std::make_shared<FlashPage>();
  keepWithPage(widget, page);
  page->controls = controls;
  page->library = std::make_shared<Library>(connection);
  page->channel = openGuiChannel(widget);
  page->port = makePagePort(*controls, page->channel, page->library, page);
  connectControls(widget, *controls, page);
  for (QObject* child : widget->children())
    if (child->isWidgetType()) static_cast<QWidget*>(child)->show();
  loadFromGadget(*page);
  return widget;
}

void destroyFlashPage(QWidget* widget) {
  PageState page = pageStateOf<FlashPage>(widget);
  if (!page || !page->controls) return;
  closeGuiChannel(page->channel);
  // A worker still running holds the library and the port itself.
  std::shared_ptr<Library> library = page->library;
  *page = FlashPage{};
  // The tab control is disabled while a worker runs, so only closing the
  // window gets here then: a running Apply stops after its game.
  if (running.load() == kApplying) stopForQuit(library.get());
  auto deadline = std::chrono::steady_clock::now() + kWorkerDeadline;
  while (running.load() != kNone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A worker still running keeps the eraser and the map it uses.
  if (running.load() != kNone) return;
  stopEraser();
  storeErasedMap(*library->connection);
}
