#include "flashtab/flash_page.h"

#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListWidget>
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
#include <atomic>
#include <cstdarg>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "app/dialog_units.h"
#include "app/gui_call.h"
#include "app/page_questions.h"
#include "app/log.h"
#include "app/text.h"
#include "app/main_window.h"
#include "app/page_layout.h"
#include "app/pages.h"
#include "device/connection.h"
#include "device/flash.h"
#include "disk/file_save.h"
#include "disk/image_files.h"
#include "flashtab/image_chooser.h"
#include "flashtab/library_ui.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/game_save.h"
#include "store/library_apply.h"
#include "store/scan.h"
#include "store/sector_map.h"
#include "store/store_error.h"

namespace {

// What a worker uses of the page. The page makes one when it is created; a
// worker takes its own copy when it starts, so the page may go away at any
// time: the controls are touched only on the GUI thread, through the
// channel, which is closed before they are destroyed.
struct FlashPageLink {
  GuiChannel channel;
  QPointer<QWidget> page;
  QPointer<QListWidget> list;
  QPointer<QPushButton> addButton;
  QPointer<QPushButton> removeButton;
  QPointer<QPushButton> saveButton;
  QPointer<QPushButton> applyButton;
  QPointer<QProgressBar> bar;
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

// Long enough for the game under way to finish when a running Apply is asked
// to stop; a worker that takes longer ends with the process.
constexpr auto kWorkerDeadline = std::chrono::seconds(10);

constexpr int kBlinkMs = 150;
constexpr int kBlinkSteps = 6;  // red, own colour, three times

Link link() { return workerLink ? workerLink : page.link; }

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

void tellUser(const std::string& text) {
  MessageRequest request;
  request.text = text;
  request.icon = MessageIcon::Warning;
  libraryUiAskMessage(request);
}

// After a save or dump: the controls back as the list's state wants them.
void endFileOperation(bool usage) {
  libraryUiSetEditing(true);
  libraryUiSetApply(libraryState().changed, "Apply");
  updateSaveButton();
  if (usage) showUsage();
}

void beginFileOperation() {
  libraryUiSetEditing(false);
  libraryUiSetApply(false, "Apply");
  libraryUiSetSaveEnabled(false);
}

// Asks for the target; false when the user cancels or keeps an existing file.
bool askTarget(FileRequest request, std::string& path) {
  FileAnswer answer = libraryUiAskFile(request);
  if (!answer.accepted || answer.path.empty()) return false;
  std::error_code error;
  if (std::filesystem::exists(answer.path, error)) {
    MessageRequest question;
    question.text = "File already exists.  Overwrite?";
    question.buttons = MessageButtons::YesNo;
    question.icon = MessageIcon::Question;
    question.defaultAnswer = Answer::No;
    if (libraryUiAskMessage(question) != Answer::Yes) return false;
  }
  path = answer.path;
  return true;
}

std::string formatMessage(const char* format, ...) LORIKEET_PRINTF(1, 2);
std::string formatMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  return text;
}

void pressAdd() {
  if (running != kNone) return;
  chooseImageFiles(page.link ? page.link->page.data() : nullptr, true, addLibraryFile);
  updateSaveButton();
}

void pressRemove() {
  if (running != kNone) return;
  if (libraryState().selected >= 0) removeLibraryRow(libraryState().selected);
}

void pressApply() {
  LibraryState& s = libraryState();
  if (s.busy) {
    if (page.link) page.link->applyButton->setEnabled(false);
    s.stopRequest = true;
    return;
  }
  startWorker(applyLibrary, kApplying);
}

void pressSave() {
  if (running != kNone) return;
  Qt::KeyboardModifiers held = page.saveModifiers | QGuiApplication::queryKeyboardModifiers();
  page.saveModifiers = Qt::NoModifier;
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
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    if (!addLibraryFile(url.toLocalFile().toStdString(), false)) break;
  }
  updateSaveButton();
}

// The list's keys and drops reach the page here.
class ListEvents : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!page.link) return false;
    QListWidget* list = page.link->list;
    switch (event->type()) {
      case QEvent::KeyPress:
        if (watched != list || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete) return false;
        if (running == kNone && list->currentRow() >= 0 && list->currentRow() < list->count())
          removeLibraryRow(list->currentRow());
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

int sectorsOf(ImageKind& kind, int sides, bool addSaver) {
  switch (kind) {
    case kKindGameDoctorWithSaver: return 17 * sides - 1;
    case kKindGameDoctor:
      if (!addSaver) return 17 * sides;
      kind = kKindGameDoctorWithSaver;
      return 17 * sides + 16;
    default: return 16 * sides;
  }
}

}  // namespace

bool flashOperationRunning() { return running.load() != kNone; }

const char* flashCloseQuestion() {
  return running.load() == kApplying ? "Games are being written to the gadget. Stop and quit?" : nullptr;
}

void stopFlashOperation() { libraryState().stopRequest = true; }

void resetFlashPage() {
  page.saveModifiers = Qt::NoModifier;
  page.blinkStep = 0;
}

QWidget* createFlashPage(QWidget* mainWindow) {
  QWidget* widget = newPage(mainWindow);
  DialogUnits units = dialogUnits(mainWindow->font());
  auto l = std::make_shared<FlashPageLink>();
  l->page = widget;
  auto* list = new QListWidget(widget);
  list->setGeometry(units.rect(7, 7, 242, 187));
  list->setSelectionMode(QAbstractItemView::SingleSelection);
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
  l->applyButton = button("Apply", 179);
  auto* bar = new QProgressBar(widget);
  bar->setGeometry(units.rect(7, 201, 300, 14));
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  followPageSize(list, kGrowWidth | kGrowHeight);
  followPageSize(bar, kGrowWidth | kMoveDown);
  l->list = list;
  l->bar = bar;
  l->barPalette = bar->palette();
  l->channel = openGuiChannel(widget);
  page = PageState{};
  page.link = l;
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
  QObject::connect(list, &QListWidget::currentRowChanged, widget, [](int row) {
    if (page.mirroring || running != kNone) return;
    libraryState().selected = row;
    updateSaveButton();
  });
  for (QObject* child : widget->children())
    if (child->isWidgetType()) static_cast<QWidget*>(child)->show();

  freeLibraryRows();
  if (!dev_open()) return widget;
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

bool addLibraryFile(const std::string& path, bool addSaver) {
  LibraryState& s = libraryState();
  if (imagePathTooLong(path)) {
    tellUser(imagePathTooLongMessage(path));
    return false;
  }
  ImageKind kind = checkGdFile(path);
  int sectors = sectorsOf(kind, countSides(path), addSaver);
  auto row = std::make_unique<LibraryRow>();
  row->text = path;
  if (sectors > kMaxGameSectors) {
    blinkBar();
    tellUser(formatMessage("%s needs %d sectors of flash; a game can take at most %d sectors.",
                           displayedText(*row).c_str(), sectors, kMaxGameSectors));
    return false;
  }
  if (sectors <= 0 || s.used + sectors > s.capacity) {
    blinkBar();
    return false;
  }
  row->entry.kind = static_cast<uint8_t>(kind);
  row->entry.totalSectors = static_cast<uint8_t>(sectors);
  int index = insertLibraryRow(std::move(row));
  selectLibraryRow(index);
  s.used += sectors;
  showUsage();
  if (!s.changed) {
    s.changed = true;
    libraryUiSetApply(true, "Apply");
  }
  return true;
}

void removeLibraryRow(int index) {
  LibraryState& s = libraryState();
  std::unique_ptr<LibraryRow> row = takeLibraryRow(index);
  if (!row) return;
  s.used -= row->entry.totalSectors;
  showUsage();
  int count = static_cast<int>(s.rows.size());
  selectLibraryRow(index < count ? index : count - 1);
  if (row->onFlash) s.removed.push_front(std::move(row));
  if (!s.changed) {
    s.changed = true;
    libraryUiSetApply(true, "Apply");
  }
  updateSaveButton();
}

int saveSelectedGame(const LibraryRow& row) {
  if (!row.onFlash || row.entry.kind == kKindGameDoctor) return 0;
  FileRequest request;
  request.save = true;
  request.title = "Save";
  request.purpose = "flash-save";
  request.name = cutToUtf16Units(displayedText(row), kLibraryTextUnits);
  if (row.entry.kind == kKindGameDoctorWithSaver) {
    if (!request.name.empty()) request.name.back() = 'S';
    request.filters = {{"Save disk (*.S)", "*.S"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "S";
  } else {
    request.filters = {{"FDS File (*.FDS)", "*.FDS"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "FDS";
  }
  std::string path;
  if (!askTarget(request, path)) return 0;
  beginFileOperation();
  stopEraser();
  ProgressSpan span;
  span.callback = showProgress;
  resetStoreError();
  bool saved = saveGame(path, row.entry, &span);
  startEraser();
  endFileOperation(true);
  if (!saved) tellUser(formatMessage("%s was not saved: %s", row.text.c_str(), storeError()));
  return 0;
}

int dumpFlashInfo() {
  FileRequest request;
  request.save = true;
  request.title = "Save flash info";
  request.purpose = "flash-dump";
  request.name = "flashdump.bin";
  request.filters = {{"BIN File (*.BIN)", "*.BIN"}, {"All Files (*.*)", "*.*"}};
  request.defaultExtension = "BIN";
  std::string path;
  if (!askTarget(request, path)) return 0;
  beginFileOperation();
  stopEraser();
  FileSave save;
  if (beginSave(save, path)) {
    // A failed read leaves zeros: the dump shows what could be read.
    std::vector<uint8_t> menu(32768, 0);
    flashRead(menu.data(), 0x10000, static_cast<int>(menu.size()));
    saveBytes(save, menu.data(), menu.size());
    const GameTable& table = gameTable();
    saveBytes(save, reinterpret_cast<const uint8_t*>(table.games), size_t(table.count) * sizeof(GameEntry));
    finishSave(save, path);
  }
  startEraser();
  endFileOperation(false);
  if (!save.error.empty()) tellUser(formatMessage("%s was not saved: %s", path.c_str(), save.error.c_str()));
  return 0;
}

void libraryUiShowRows(const std::vector<std::string>& texts, int selected) {
  onPage([texts, selected](const FlashPageLink& l) {
    page.mirroring = true;
    l.list->clear();
    for (const std::string& text : texts) l.list->addItem(QString::fromStdString(text));
    l.list->setCurrentRow(selected);
    page.mirroring = false;
  });
}

void libraryUiSetBar(int position) {
  onPage([position](const FlashPageLink& l) { l.bar->setValue(position); });
}

void libraryUiSetBarRed(bool red) {
  onPage([red](const FlashPageLink& l) {
    if (&l == page.link.get()) page.barRed = red;
    paintBar(l, red);
  });
}

void libraryUiSetSaveEnabled(bool enabled) {
  onPage([enabled](const FlashPageLink& l) { l.saveButton->setEnabled(enabled); });
}

void libraryUiSetEditing(bool enabled) {
  onPage([enabled](const FlashPageLink& l) {
    l.list->setEnabled(enabled);
    l.addButton->setEnabled(enabled);
    l.removeButton->setEnabled(enabled);
    if (tabControl()) tabControl()->setEnabled(enabled);
  });
}

void libraryUiSetApply(bool enabled, const char* text) {
  QString label = QString::fromUtf8(text);
  onPage([enabled, label](const FlashPageLink& l) {
    l.applyButton->setText(label);
    l.applyButton->setEnabled(enabled);
  });
}

Answer libraryUiAskMessage(MessageRequest request) {
  Link l = link();
  return askMessageOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}

FileAnswer libraryUiAskFile(FileRequest request) {
  Link l = link();
  return askFileOnPage(l ? l->channel : nullptr, [l]() -> QWidget* { return l ? l->page.data() : nullptr; }, std::move(request));
}
