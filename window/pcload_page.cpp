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

#include "pcload/emulation.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/gui_call.h"
#include "window/image_chooser.h"
#include "window/log_box.h"
#include "window/main_window.h"
#include "window/page_layout.h"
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

PcLoadPageState pageState;

// The disk as the worker last set it. A side out shows no side text: the
// status line names the side that Insert puts in.
void showDisplay(const PcLoadPageLink& l, const EmuDisplay& d) {
  l.path->setText(QString::fromStdString(d.path));
  l.sideText->setText(d.inserted ? QString::fromStdString(d.sideText) : QString());
  l.stepper->setEnabled(d.stepEnabled);
  l.insert->setEnabled(d.insertEnabled);
  l.insert->setText(d.inserted ? QStringLiteral("Eject") : QStringLiteral("Insert"));
  l.status->setText(QString::fromStdString(emuStatusText(d)));
  // The bar holds a pass's end until another disk is shown.
  if (d.showing != pageState.showing) l.bar->setValue(0);
  pageState.showing = d.showing;
}

// What the window's port leaves to the page, on the GUI thread.
void pageEvent(const Link& l, const PortEvent& event) {
  if (std::holds_alternative<ListChanged>(event)) {
    if (pageState.emu && pageState.link == l) showDisplay(*l, emuDisplay(*pageState.emu));
  } else if (std::holds_alternative<WorkEnded>(event)) {
    l->open->setEnabled(false);
    if (pageState.link == l && !pageState.quitting)
      l->status->setText(QStringLiteral("PC Load ended: the gadget stopped answering"));
  }
}

Port portFor(const Link& l) {
  auto widgets = std::make_shared<PortWidgets>();
  widgets->channel = l->channel;
  widgets->page = l->page;
  widgets->log = l->log;
  widgets->bar = l->bar;
  widgets->barPalette = l->bar->palette();
  widgets->status = l->status;
  widgets->pageEvent = [l](const PortEvent& event) { pageEvent(l, event); };
  return makeWindowPort(widgets, nullptr);
}

void post(EmuCommand command) {
  if (pageState.worker) postEmuCommand(pageState.worker->queue, std::move(command));
}

void postStep(int delta) { post(stepCommand(delta)); }

// While a tab switch waits for the worker: the bar moves without end, Stop
// stands where Open... was, and nothing else can be pressed.
void showWaiting(const Link& l, bool waiting) {
  pageState.waiting = waiting;
  l->open->setVisible(!waiting);
  l->stop->setVisible(waiting);
  l->stepper->setEnabled(false);
  l->insert->setEnabled(false);
  l->bar->setRange(0, waiting ? 0 : kEmuBufferSize);
  l->bar->setValue(0);
}

void stopWaiting() {
  if (!pageState.link) return;
  pageState.wanted = -1;
  showWaiting(pageState.link, false);
  appendLog("The page stays until PC Load lets the gadget go.\n", pageState.link->log);
}

// Looks until the worker has ended, then goes where the user asked.
void watchWorkerEnd(QWidget* page) {
  auto* timer = new QTimer(page);
  timer->setInterval(kPcLoadLeaveLookMs);
  EmuWorkerRef worker = pageState.worker;
  QObject::connect(timer, &QTimer::timeout, page, [timer, worker] {
    if (!waitForEmuWorker(worker, std::chrono::milliseconds(0))) return;
    timer->stop();
    timer->deleteLater();
    int wanted = pageState.wanted;
    if (pageState.link) showWaiting(pageState.link, false);
    if (wanted < 0) return;
    // Not from within the page's own timer: the switch deletes the page.
    QTimer::singleShot(0, tabControl(), [wanted] { switchTab(wanted); });
  });
  timer->start();
}

// A read-only image would lose every save the game makes: it is refused,
// unless the user chooses to serve it without them. False when refused.
bool servesWithoutSaves(QWidget* page, const std::string& path, bool addSaver, bool& noSave) {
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
  if (pageState.link) {
    std::string line = serve ? "Served without saves: " + message + "\n" : message + "\n";
    appendLog(line.c_str(), pageState.link->log);
  }
  return serve;
}

void chooseImage(QWidget* page) {
  chooseImageFiles(page, false, [page](const std::string& path, bool addSaver) {
    // Cut, the path would name another file: it is refused whole.
    if (imagePathTooLong(path)) {
      if (pageState.link) appendLog((imagePathTooLongMessage(path) + "\n").c_str(), pageState.link->log);
    } else {
      bool noSave = false;
      if (servesWithoutSaves(page, path, addSaver, noSave)) post(openCommand(path, addSaver, noSave));
    }
    return false;
  });
}

// The up-down of the page: two arrows side by side; the right one steps to
// the next side, the left one to the previous. The arrow keys do the same
// while it has the focus.
QWidget* newStepper(QWidget* page) {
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
    QObject::connect(button, &QToolButton::clicked, stepper, [delta] { postStep(delta); });
    auto* key = new QShortcut(QKeySequence(arrow.key), stepper);
    key->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(key, &QShortcut::activated, stepper, [delta] { postStep(delta); });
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

  auto* path = new QLineEdit(page);
  path->setObjectName(QStringLiteral("imagePath"));
  path->setReadOnly(true);
  path->setGeometry(units.rect(7, 7, 250, 14));
  auto* open = new QPushButton(QStringLiteral("Open..."), page);
  open->setObjectName(QStringLiteral("open"));
  open->setGeometry(units.rect(265, 7, 42, 14));
  QWidget* stepper = newStepper(page);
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
  pageState.link = link;

  QObject::connect(open, &QPushButton::clicked, page, [page] { chooseImage(page); });
  QObject::connect(insert, &QPushButton::clicked, page, [] { post(toggleCommand()); });
  QObject::connect(stop, &QPushButton::clicked, page, [] { stopWaiting(); });

  if (publishedEmuWorker()) {
    MessageRequest request;
    request.text = "You shouldn't see this";
    request.caption = "Error";
    showMessage(request, page);
  } else {
    pageState.emu = std::make_shared<EmuState>(connection);
    pageState.worker = startEmuWorker(pageState.emu, portFor(link));
  }
  return page;
}

bool pcLoadPageMayLeave(QWidget* page, int wanted) {
  if (!pageState.link || pageState.link->page != page || !pageState.worker) return true;
  EmuWorkerRef worker = pageState.worker;
  std::chrono::milliseconds wait(0);
  if (!pageState.quitting) {
    pageState.quitting = true;
    postEmuCommand(worker->queue, quitCommand());
    wait = std::chrono::milliseconds(kPcLoadLeaveWaitMs);
  }
  if (waitForEmuWorker(worker, wait)) return true;
  pageState.wanted = wanted;
  if (!pageState.waiting) {
    appendLog("Waiting for PC Load to let the gadget go...\n", pageState.link->log);
    showWaiting(pageState.link, true);
  }
  if (!pageState.watching) {
    pageState.watching = true;
    watchWorkerEnd(page);
  }
  return false;
}

void destroyPcLoadPage(QWidget* page) {
  if (!pageState.link || pageState.link->page != page) return;
  closeGuiChannel(pageState.link->channel);
  pageState.link.reset();
  EmuWorkerRef worker = std::move(pageState.worker);
  pageState = PcLoadPageState{};
  if (!worker) return;
  postEmuCommand(worker->queue, quitCommand());
  waitForEmuWorker(worker, std::chrono::milliseconds(kPcLoadQuitWaitMs));
}
