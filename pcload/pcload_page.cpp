#include "pcload/pcload_page.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "app/dialog_units.h"
#include "app/dialogs.h"
#include "app/gui_call.h"
#include "app/log.h"
#include "app/log_box.h"
#include "app/page_layout.h"
#include "app/pages.h"
#include "flashtab/image_chooser.h"
#include "pcload/emulation.h"

namespace {

// What the worker writes on the page, copied into its view when it starts.
// The controls are touched only on the GUI thread, through the channel,
// which is closed before they are destroyed.
struct PcLoadPageLink {
  GuiChannel channel;
  QPointer<QWidget> page;
  QPointer<QLineEdit> path;
  QPointer<QPushButton> open;
  QPointer<QWidget> stepper;
  QPointer<QPushButton> insert;
  QPointer<QLabel> sideText;
  QPointer<QPlainTextEdit> log;
  QPointer<QProgressBar> bar;
};

using Link = std::shared_ptr<const PcLoadPageLink>;

struct PcLoadPageState {
  Link link;             // while the page exists
  EmuWorkerRef worker;   // the one this page started
};

PcLoadPageState pageState;

EmuView viewFor(const Link& l) {
  EmuView view;
  view.show = [l](const EmuDisplay& d) {
    guiPost(l->channel, [l, d] {
      l->path->setText(QString::fromStdString(d.path));
      l->sideText->setText(QString::fromStdString(d.sideText));
      l->stepper->setEnabled(d.stepEnabled);
      l->insert->setEnabled(d.insertEnabled);
      l->insert->setText(d.inserted ? QStringLiteral("Eject") : QStringLiteral("Insert"));
      l->bar->setValue(0);
    });
  };
  view.progress = [l](int position) { guiPost(l->channel, [l, position] { l->bar->setValue(position); }); };
  view.log = [l](const std::string& text) { guiPost(l->channel, [l, text] { appendLog(text.c_str(), l->log); }); };
  view.ended = [l] { guiPost(l->channel, [l] { l->open->setEnabled(false); }); };
  return view;
}

void post(EmuCommand command) {
  if (pageState.worker) postEmuCommand(pageState.worker->queue, std::move(command));
}

void postStep(int delta) { post(stepCommand(delta)); }

// A read-only image would lose every save the game makes: it is refused,
// unless the user chooses to serve it without them. False when refused.
bool servesWithoutSaves(QWidget* page, const std::string& path, bool addSaver, bool& noSave) {
  std::string readOnly = readOnlyImageFile(path, addSaver);
  noSave = !readOnly.empty();
  if (!noSave) return true;
  std::string message = readOnlyImageMessage(readOnly);
  MessageRequest request;
  request.owner = page;
  request.text = message + ".\n\nServe it without storing the game's saves?";
  request.buttons = MessageButtons::YesNo;
  request.icon = MessageIcon::Warning;
  request.defaultAnswer = Answer::No;
  bool serve = showMessage(request) == Answer::Yes;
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

QWidget* createPcLoadPage(QWidget* mainWindow) {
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
  log->setGeometry(units.rect(7, 45, 300, 149));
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
  followPageSize(bar, kGrowWidth | kMoveDown);
  for (QWidget* child : std::initializer_list<QWidget*>{path, open, stepper, insert, sideText, log, bar}) child->show();

  link->path = path;
  link->open = open;
  link->stepper = stepper;
  link->insert = insert;
  link->sideText = sideText;
  link->log = log;
  link->bar = bar;
  link->channel = openGuiChannel(page);
  pageState.link = link;

  QObject::connect(open, &QPushButton::clicked, page, [page] { chooseImage(page); });
  QObject::connect(insert, &QPushButton::clicked, page, [] { post(toggleCommand()); });

  appendLog("Connect FDS RAM adapter to load disks from PC.\n", log);
  if (publishedEmuWorker()) {
    MessageRequest request;
    request.owner = page;
    request.text = "You shouldn't see this";
    request.caption = "Error";
    showMessage(request);
  } else {
    pageState.worker = startEmuWorker(viewFor(link));
  }
  return page;
}

void destroyPcLoadPage(QWidget* page) {
  if (!pageState.link || pageState.link->page != page) return;
  setLogSink(nullptr);
  closeGuiChannel(pageState.link->channel);
  pageState.link.reset();
  EmuWorkerRef worker = std::move(pageState.worker);
  pageState.worker.reset();
  if (!worker) return;
  postEmuCommand(worker->queue, quitCommand());
  waitForEmuWorker(worker, std::chrono::milliseconds(kPcLoadQuitWaitMs));
}
