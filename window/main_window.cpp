#include "window/main_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeySequence>
#include <QShortcut>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "firmware/firmware_update.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/firmware_box.h"
#include "window/gui_call.h"
#include "window/update_check.h"
#include "window/window_port.h"

namespace {

struct MainWindowState {
  QWidget* window = nullptr;
  QTabWidget* tabs = nullptr;
  QWidget* page = nullptr;
  int pageIndex = -1;
  QRect pageRect;      // where pages are laid out, at the window's first size
  QSize firstWindowSize;
  QSize firstTabsSize;
  QTimer* closeTimer = nullptr;  // a close waiting for the page's operation to end
  GuiChannel channel;            // the window's own, closed before it goes
  Port port;                     // the title and boxes of the window itself
  ConnectionRef connection;      // the gadget every page works on
};

MainWindowState mw;

// The window's title and its own boxes, for work that belongs to no page.
// A worker holds a copy; once the window's channel is closed the copy's
// events go nowhere and its questions get the answer that ends them.
Port windowPort(QWidget* window, const GuiChannel& channel) {
  auto widgets = std::make_shared<PortWidgets>();
  widgets->channel = channel;
  widgets->page = window;
  return makeWindowPort(widgets, nullptr);
}

// How much the window has grown past its first size.
QSize windowGrowth() {
  return mw.window ? (mw.window->size() - mw.firstWindowSize).expandedTo(QSize(0, 0)) : QSize(0, 0);
}

// The page area at the window's current size: the first one, grown with the window.
QRect currentPageArea() { return QRect(mw.pageRect.topLeft(), mw.pageRect.size() + windowGrowth()); }

// The page's operation, asked to stop by the close, has not ended: the
// window stays, with the operation's progress, and closes once it has.
bool closeWaitsForPage() {
  if (!mw.page) return false;
  const PageKind& kind = pageKinds()[mw.pageIndex];
  if (!kind.stillRunning || !kind.stillRunning()) return false;
  if (!mw.closeTimer) {
    mw.closeTimer = new QTimer(mw.window);
    QObject::connect(mw.closeTimer, &QTimer::timeout, mw.window, [] {
      bool (*stillRunning)() = mw.page ? pageKinds()[mw.pageIndex].stillRunning : nullptr;
      if (stillRunning && stillRunning()) return;
      mw.closeTimer->stop();
      mw.window->close();
    });
  }
  mw.closeTimer->start(20);
  return true;
}

// The close box asks first while a page's operation runs; the window and
// its page follow the window's size.
class WindowEvents : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != mw.window) return false;
    if (event->type() == QEvent::Resize) {
      if (mw.tabs) mw.tabs->resize(mw.firstTabsSize + windowGrowth());
      if (mw.page) mw.page->setGeometry(currentPageArea());
    } else if (event->type() == QEvent::Close) {
      if (!confirmCloseMainWindow() || closeWaitsForPage()) {
        event->ignore();
        return true;
      }
    }
    return false;
  }
};

// The page area of a tab control of the given size, in its own coordinates.
QRect displayArea(QTabWidget* tabs, QSize size) {
  QStyleOptionTabWidgetFrame option;
  option.initFrom(tabs);
  option.rect = QRect(QPoint(0, 0), size);
  option.shape = QTabBar::RoundedNorth;
  option.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
  option.tabBarSize = tabs->tabBar()->sizeHint();
  option.tabBarRect = QRect(QPoint(0, 0), option.tabBarSize);
  return tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, tabs);
}

void setupTabs() {
  for (int i = 0; i < kPageCount; ++i) mw.tabs->addTab(new QWidget, pageKinds()[i].label);
  DialogUnits units = dialogUnits(mw.window->font());
  // Every page template is 314 x 222 dialog units.
  QSize pageSize(units.width(314), units.height(222));
  QRect display = displayArea(mw.tabs, mw.tabs->size());
  int extraWidth = pageSize.width() - display.width();
  int extraHeight = pageSize.height() - display.height();
  mw.pageRect = QRect(mw.tabs->geometry().topLeft() + display.topLeft(), pageSize);
  mw.tabs->resize(mw.tabs->width() + extraWidth, mw.tabs->height() + extraHeight);
  // The window may grow from here; the log boxes and the list grow with it.
  QSize first(mw.window->width() + extraWidth, mw.window->height() + extraHeight);
  mw.window->setMinimumSize(first);
  mw.window->resize(first);
  mw.firstWindowSize = first;
  mw.firstTabsSize = mw.tabs->size();
  QObject::connect(mw.tabs, &QTabWidget::currentChanged, mw.window, [](int index) {
    if (index >= 0 && index != mw.pageIndex) switchTab(index);
  });
}

}  // namespace

QWidget* mainWindow() { return mw.window; }
QTabWidget* tabControl() { return mw.tabs; }
QRect pageRect() { return mw.pageRect; }
QWidget* currentPage() { return mw.page; }
int currentPageIndex() { return mw.pageIndex; }

bool createMainWindow(const ConnectionRef& connection) {
  FirmwareUpdate update;
  return createMainWindow(connection, update);
}

bool createMainWindow(const ConnectionRef& connection, FirmwareUpdate& update) {
  update.connection = connection;
  // A modeless dialog, as the window is: Escape does nothing, the close box
  // closes it (finished), and the page's buttons take part in its keyboard
  // navigation.
  auto* window = new QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setModal(false);
  auto* ignoreEscape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  QObject::connect(ignoreEscape, &QShortcut::activated, window, [] {});
  QObject::connect(window, &QDialog::finished, window, [] { closeMainWindowAndQuit(); },
                   Qt::QueuedConnection);
  window->setWindowTitle(QStringLiteral("Lorikeet"));
  window->setWindowIcon(QIcon(QStringLiteral(":/lorikeet.png")));
  // The gadget must run the tool's firmware before the window is the main
  // window: refused or failed, the window goes and the program ends.
  if (!checkFirmware(window, update)) {
    delete window;
    return false;
  }
  // The daily update check starts here, once the firmware is known to be right.
  DialogUnits units = dialogUnits(window->font());
  window->resize(units.width(171), units.height(148));
  auto* tabs = new QTabWidget(window);
  tabs->setGeometry(units.rect(7, 7, 157, 134));
  mw.window = window;
  mw.tabs = tabs;
  mw.connection = connection;
  mw.channel = openGuiChannel(window);
  mw.port = windowPort(window, mw.channel);
  startUpdateCheck(window);
  setupTabs();
  window->installEventFilter(new WindowEvents(window));
  window->show();
  return true;
}

Port mainWindowPort() { return mw.port; }

bool confirmCloseMainWindow() {
  if (!mw.page) return true;
  const PageKind& kind = pageKinds()[mw.pageIndex];
  const char* question = kind.closeQuestion ? kind.closeQuestion() : nullptr;
  if (!question) return !kind.mayClose || kind.mayClose();
  MessageRequest request;
  request.text = question;
  request.buttons = MessageButtons::YesNo;
  request.icon = MessageIcon::Question;
  request.defaultAnswer = Answer::No;
  // The page's worker may ask its next question meanwhile: it waits behind
  // this one, so no click meant for one lands on the other.
  holdGuiQuestions(true);
  // Work that ends while the question is up takes the question with it: the
  // window stays with the work's result, and the next close asks nothing.
  auto workEnded = [&kind] { return kind.closeQuestion() == nullptr; };
  bool quit = showMessageUntil(request, mw.window, workEnded) == Answer::Yes;
  if (quit) {
    // The question took a while: the operation may have ended meanwhile.
    if (kind.stop) kind.stop();
    // A question the worker asked meanwhile is answered as its end.
    withdrawHeldGuiQuestions();
  }
  holdGuiQuestions(false);
  return quit;
}

void destroyCurrentPage() {
  if (!mw.page) return;
  QWidget* page = mw.page;
  const PageKind& kind = pageKinds()[mw.pageIndex];
  mw.page = nullptr;
  if (kind.cleanUp) kind.cleanUp(page);
  delete page;
}

void switchTab(int index) {
  if (!mw.window || index < 0 || index >= kPageCount) return;
  if (mw.page && index != mw.pageIndex) {
    const PageKind& current = pageKinds()[mw.pageIndex];
    if (current.mayLeave && !current.mayLeave(mw.page, index)) {
      // The tab bar shows the page that stays.
      mw.tabs->setCurrentIndex(mw.pageIndex);
      return;
    }
  }
  destroyCurrentPage();
  mw.pageIndex = index;
  if (mw.tabs->currentIndex() != index) mw.tabs->setCurrentIndex(index);
  mw.page = pageKinds()[index].create(mw.window, mw.connection);
  if (mw.page) {
    // Laid out at the first size, then grown to the window's.
    mw.page->setGeometry(currentPageArea());
    mw.page->raise();
  }
}

void closeMainWindowAndQuit() {
  if (!mw.window) return;
  closeMainWindow();
  QCoreApplication::exit(0);
}

void closeMainWindow() {
  destroyCurrentPage();
  // A question the check has not asked yet is answered "No"; the check's own
  // deadlines bound the wait.
  stopUpdateCheck();
  closeGuiChannel(mw.channel);
  delete mw.window;
  mw = MainWindowState{};
}
