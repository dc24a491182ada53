#include "window/pcload_page.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "disk/image_sides.h"
#include "pcload/emulation.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/gui_call.h"
#include "window/image_chooser.h"
#include "window/log_box.h"
#include "window/main_window.h"
#include "window/page_layout.h"
#include "window/page_state.h"
#include "window/pages.h"
#include "window/window_port.h"

namespace {

// The page's controls. The worker reaches them only through the port,
// whose events come to the GUI thread through the channel, which is closed
// before they are destroyed.
struct PcLoadPageLink {
  GuiChannel channel;
  QPointer<QWidget> page;
  QPointer<QLineEdit> path;
  QPointer<QPushButton> open;
  QPointer<QWidget> stepper;
  QPointer<QPushButton> insert;
  QPointer<QLabel> sideText;
  QPointer<QLabel> status;  // where the disk and the adapter are
  QPointer<QPlainTextEdit> log;
  QPointer<QProgressBar> bar;
  QPointer<QPushButton> stop;  // shown while a tab switch waits for the worker
};

using Link = std::shared_ptr<const PcLoadPageLink>;

struct PcLoadPageState {
  Link link;              // while the page exists
  EmuStateRef emu;        // the emulation this page's worker serves
  EmuWorkerRef worker;    // the one this page started
  int showing = 0;        // the showing of the disk the bar is for
  bool quitting = false;  // the worker has been told to end
  int wanted = -1;        // the tab to switch to once it has, -1 none
  bool watching = false;  // the page looks for the worker's end
  bool waiting = false;   // the bar moves and Stop is shown
};

using PageState = std::shared_ptr<PcLoadPageState>;
using WeakState = std::weak_ptr<PcLoadPageState>;

// The disk as the worker last set it. A side out shows no side text: the
// status line names the side that Insert puts in.
void showDisplay(PcLoadPageState& state, const PcLoadPageLink& l, const EmuDisplay& d) {
  l.path->setText(QString::fromStdString(d.path));
  l.sideText->setText(d.inserted ? QString::fromStdString(d.sideText) : QString());
  l.stepper->setEnabled(d.stepEnabled);
  l.insert->setEnabled(d.insertEnabled);
  l.insert->setText(d.inserted ? QStringLiteral("Eject") : QStringLiteral("Insert"));
  l.status->setText(QString::fromStdString(emuStatusText(d)));
  // The bar holds a pass's end until another disk is shown.
  if (d.showing != state.showing) l.bar->setValue(0);
  state.showing = d.showing;
}

// What the window's port leaves to the page, on the GUI thread.
void pageEvent(const WeakState& weak, const Link& l, const PortEvent& event) {
  PageState state = weak.lock();
  if (!state || state->link != l) return;
  if (std::holds_alternative<ListChanged>(event)) {
    if (state->emu) showDisplay(*state, *l, emuDisplay(*state->emu));
  } else if (std::holds_alternative<WorkEnded>(event)) {
    l->open->setEnabled(false);
    if (!state->quitting) l->status->setText(QStringLiteral("PC Load ended: the gadget stopped answering"));
  }
}

// The worker's port: it holds the page's state only weakly, as the state
// holds the worker.
Port portFor(const PageState& state, const Link& l) {
  auto widgets = std::make_shared<PortWidgets>();
  widgets->channel = l->channel;
  widgets->page = l->page;
  widgets->log = l->log;
  widgets->bar = l->bar;
  widgets->barPalette = l->bar->palette();
  widgets->status = l->status;
  widgets->pageEvent = [weak = WeakState(state), l](const PortEvent& event) { pageEvent(weak, l, event); };
  return makeWindowPort(widgets, nullptr);
}

void post(const PcLoadPageState& state, EmuCommand command) {
  if (state.worker) postEmuCommand(state.worker->queue, std::move(command));
}

// While a tab switch waits for the worker: the bar moves without end, Stop
// stands where Open... was, and nothing else can be pressed.
void showWaiting(PcLoadPageState& state, const Link& l, bool waiting) {
  state.waiting = waiting;
  l->open->setVisible(!waiting);
  l->stop->setVisible(waiting);
  l->stepper->setEnabled(false);
  l->insert->setEnabled(false);
  l->bar->setRange(0, waiting ? 0 : kEmuBufferSize);
  l->bar->setValue(0);
}

void stopWaiting(PcLoadPageState& state) {
  if (!state.link) return;
  state.wanted = -1;
  showWaiting(state, state.link, false);
  appendLog("The page stays until PC Load lets the gadget go.\n", state.link->log);
}

// Looks until the worker has ended, then goes where the user asked.
void watchWorkerEnd(QWidget* page, const PageState& state) {
  auto* timer = new QTimer(page);
  timer->setInterval(kPcLoadLeaveLookMs);
  EmuWorkerRef worker = state->worker;
  QObject::connect(timer, &QTimer::timeout, page, [timer, worker, weak = WeakState(state)] {
    if (!waitForEmuWorker(worker, std::chrono::milliseconds(0))) return;
    timer->stop();
    timer->deleteLater();
    PageState state = weak.lock();
    if (!state) return;
    int wanted = state->wanted;
    if (state->link) showWaiting(*state, state->link, false);
    if (wanted < 0) return;
    // Not from within the page's own timer: the switch deletes the page.
    QTimer::singleShot(0, tabControl(), [wanted] { switchTab(wanted); });
  });
  timer->start();
}

// A read-only image would lose every save the game makes: it is refused,
// unless the user chooses to serve it without them. False when refused.
bool servesWithoutSaves(QWidget* page, const PcLoadPageState& state, const std::string& path, bool addSaver,
                        bool& noSave) {
  std::string readOnly = readOnlyImageFile(path, addSaver);
  noSave = !readOnly.empty();
  if (!noSave) return true;
  std::string message = readOnlyImageMessage(readOnly);
  MessageRequest request;
  request.text = message + ".\n\nServe it without storing the game's saves?";
  request.buttons = MessageButtons::YesNo;
  request.icon = MessageIcon::Warning;
  request.defaultAnswer = Answer::No;
  bool serve = showMessage(request, page) == Answer::Yes;
  if (state.link) {
    std::string line = serve ? "Served without saves: " + message + "\n" : message + "\n";
    appendLog(line.c_str(), state.link->log);
  }
  return serve;
}

void chooseImage(QWidget* page, const PageState& state) {
  chooseImageFiles(page, false, [page, state](const std::string& path, bool addSaver) {
    // Cut, the path would name another file: it is refused whole.
    if (imagePathTooLong(path)) {
      if (state->link) appendLog((imagePathTooLongMessage(path) + "\n").c_str(), state->link->log);
    } else {
      if (state->link)
        for (const std::string& warning : imageFileWarnings(path)) appendLog((warning + "\n").c_str(), state->link->log);
      bool noSave = false;
      if (servesWithoutSaves(page, *state, path, addSaver, noSave))
        post(*state, openCommand(path, addSaver, noSave));
    }
    return false;
  });
}

// The up-down of the page: two arrows side by side; the right one steps to
// the next side, the left one to the previous. The arrow keys do the same
// while it has the focus.
QWidget* newStepper(QWidget* page, const WeakState& state) {
  auto* stepper = new QWidget(page);
  stepper->setObjectName(QStringLiteral("sideStepper"));
  stepper->setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(stepper);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  struct Arrow {
    Qt::ArrowType type;
    const char* name;
    Qt::Key key;
    int delta;
  } arrows[] = {{Qt::LeftArrow, "previousSide", Qt::Key_Left, -1}, {Qt::RightArrow, "nextSide", Qt::Key_Right, 1}};
  for (const Arrow& arrow : arrows) {
    auto* button = new QToolButton(stepper);
    button->setObjectName(QString::fromLatin1(arrow.name));
    button->setArrowType(arrow.type);
    button->setAutoRaise(true);  // hot tracking
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(button);
    int delta = arrow.delta;
    auto step = [delta, state] {
      if (PageState s = state.lock()) post(*s, stepCommand(delta));
    };
    QObject::connect(button, &QToolButton::clicked, stepper, step);
    auto* key = new QShortcut(QKeySequence(arrow.key), stepper);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QShortcut::activated, stepper, step);
  }
  stepper->setEnabled(false);
  return stepper;
}

}  // namespace

QWidget* createPcLoadPage(QWidget* mainWindow, const ConnectionRef& connection) {
  QWidget* page = newPage(mainWindow);
  DialogUnits units = dialogUnits(mainWindow->font());
  auto link = std::make_shared<PcLoadPageLink>();
  link->page = page;
  auto state = std::make_shared<PcLoadPageState>();
  keepWithPage(page, state);

  auto* path = new QLineEdit(page);
  path->setObjectName(QStringLiteral("imagePath"));
  path->setReadOnly(true);
  path->setGeometry(units.rect(7, 7, 250, 14));
  auto* open = new QPushButton(QStringLiteral("Open..."), page);
  open->setObjectName(QStringLiteral("open"));
  open->setGeometry(units.rect(265, 7, 42, 14));
  QWidget* stepper = newStepper(page, state);
  stepper->setGeometry(units.rect(7, 25, 59, 14));
  auto* insert = new QPushButton(QStringLiteral("Insert"), page);
  insert->setObjectName(QStringLiteral("insert"));
  insert->setGeometry(units.rect(265, 25, 42, 14));
  insert->setEnabled(false);
  auto* sideText = new QLabel(page);
  sideText->setObjectName(QStringLiteral("sideText"));
  sideText->setGeometry(units.rect(73, 28, 66, 8));
  auto* log = new QPlainTextEdit(page);
  log->setObjectName(QStringLiteral("log"));
  log->setReadOnly(true);
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log->setGeometry(units.rect(7, 45, 300, 135));
  auto* status = new QLabel(QString::fromLatin1(kEmuGreeting), page);
  status->setObjectName(QStringLiteral("status"));
  status->setGeometry(units.rect(7, 184, 300, 12));
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* bar = new QProgressBar(page);
  bar->setObjectName(QStringLiteral("progress"));
  bar->setGeometry(units.rect(7, 201, 300, 14));
  bar->setRange(0, kEmuBufferSize);
  bar->setValue(0);
  bar->setTextVisible(false);

  followPageSize(path, kGrowWidth);
  followPageSize(open, kMoveRight);
  followPageSize(insert, kMoveRight);
  followPageSize(log, kGrowWidth | kGrowHeight);
  followPageSize(status, kGrowWidth | kMoveDown);
  followPageSize(bar, kGrowWidth | kMoveDown);
  for (QWidget* child : std::initializer_list<QWidget*>{path, open, stepper, insert, sideText, log, status, bar})
    child->show();

  link->path = path;
  link->open = open;
  link->stepper = stepper;
  link->insert = insert;
  link->sideText = sideText;
  link->status = status;
  link->log = log;
  link->bar = bar;
  auto* stop = new QPushButton(QStringLiteral("Stop"), page);
  stop->setObjectName(QStringLiteral("stop"));
  stop->setGeometry(units.rect(265, 7, 42, 14));
  followPageSize(stop, kMoveRight);
  stop->hide();
  link->stop = stop;
  link->channel = openGuiChannel(page);
  state->link = link;

  const WeakState weak = state;
  QObject::connect(open, &QPushButton::clicked, page, [page, weak] {
    if (PageState s = weak.lock()) chooseImage(page, s);
  });
  QObject::connect(insert, &QPushButton::clicked, page, [weak] {
    if (PageState s = weak.lock()) post(*s, toggleCommand());
  });
  QObject::connect(stop, &QPushButton::clicked, page, [weak] {
    if (PageState s = weak.lock()) stopWaiting(*s);
  });

  if (publishedEmuWorker()) {
    MessageRequest request;
    request.text = "You shouldn't see this";
    request.caption = "Error";
    showMessage(request, page);
  } else {
    state->emu = std::make_shared<EmuState>(connection);
    state->worker = startEmuWorker(state->emu, portFor(state, link));
  }
  return page;
}

bool pcLoadPageMayLeave(QWidget* page, int wanted) {
  PageState state = pageStateOf<PcLoadPageState>(page);
  if (!state || !state->link || !state->worker) return true;
  EmuWorkerRef worker = state->worker;
  std::chrono::milliseconds wait(0);
  if (!state->quitting) {
    state->quitting = true;
    postEmuCommand(worker->queue, quitCommand());
    wait = std::chrono::milliseconds(kPcLoadLeaveWaitMs);
  }
  if (waitForEmuWorker(worker, wait)) return true;
  state->wanted = wanted;
  if (!state->waiting) {
    appendLog("Waiting for PC Load to let the gadget go...\n", state->link->log);
    showWaiting(*state, state->link, true);
  }
  if (!state->watching) {
    state->watching = true;
    watchWorkerEnd(page, state);
  }
  return false;
}

void destroyPcLoadPage(QWidget* page) {
  PageState state = pageStateOf<PcLoadPageState>(page);
  if (!state || !state->link) return;
  closeGuiChannel(state->link->channel);
  EmuWorkerRef worker = std::move(state->worker);
  *state = PcLoadPageState{};
  if (!worker) return;
  postEmuCommand(worker->queue, quitCommand());
  waitForEmuWorker(worker, std::chrono::milliseconds(kPcLoadQuitWaitMs));
}
