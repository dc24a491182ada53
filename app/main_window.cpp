#include "app/main_window.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeySequence>
#include <QShortcut>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QWidget>

#include "app/dialog_units.h"
#include "app/gui_call.h"
#include "device/connection.h"

namespace {

struct MainWindowState {
  QWidget* window = nullptr;
  QTabWidget* tabs = nullptr;
  QWidget* page = nullptr;
  int pageIndex = -1;
  QRect pageRect;
  GuiChannel channel;
};

MainWindowState mw;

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
  mw.window->setFixedSize(mw.window->width() + extraWidth, mw.window->height() + extraHeight);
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

bool createMainWindow() {
  // A modeless dialog, as the window is: Escape does nothing, the close box
  // closes it (finished), and the page's buttons take part in its keyboard
  // navigation.
  auto* window = new QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window->setModal(false);
  auto* ignoreEscape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  QObject::connect(ignoreEscape, &QShortcut::activated, window, [] {});
  QObject::connect(window, &QDialog::finished, window, [] { closeMainWindowAndQuit(); },
                   Qt::QueuedConnection);
  window->setWindowTitle(QStringLiteral("Lorikeet"));
  window->setWindowIcon(QIcon(QStringLiteral(":/lorikeet.png")));
  DialogUnits units = dialogUnits(window->font());
  window->resize(units.width(171), units.height(148));
  auto* tabs = new QTabWidget(window);
  tabs->setGeometry(units.rect(7, 7, 157, 134));
  mw.window = window;
  mw.tabs = tabs;
  mw.channel = openGuiChannel(window);
  setupTabs();
  setTitleHandler(setMainWindowTitle);
  window->show();
  return true;
}

void setMainWindowTitle(const char* title) {
  QString text = QString::fromUtf8(title);
  auto apply = [text] {
    if (mw.window) mw.window->setWindowTitle(text);
  };
  if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
    apply();
  } else {
    guiPost(mw.channel, apply);
  }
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
  destroyCurrentPage();
  mw.pageIndex = index;
  if (mw.tabs->currentIndex() != index) mw.tabs->setCurrentIndex(index);
  mw.page = pageKinds()[index].create(mw.window);
  if (mw.page) mw.page->raise();
}

void closeMainWindowAndQuit() {
  if (!mw.window) return;
  closeMainWindow();
  QCoreApplication::exit(0);
}

void closeMainWindow() {
  destroyCurrentPage();
  setTitleHandler(nullptr);
  closeGuiChannel(mw.channel);
  delete mw.window;
  mw = MainWindowState{};
}
