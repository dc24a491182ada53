#pragma once
// The one main window: a small dialog whose tab control switches
// between three pages, only one of which exists at a time.

#include <QRect>

#include "core/port.h"
#include "device/connection.h"

class QWidget;
class QTabWidget;
struct FirmwareUpdate;

struct PageKind {
  const char* label;
  // A child placed at pageRect(), shown, working on the window's connection.
  QWidget* (*create)(QWidget* mainWindow, const ConnectionRef& connection);
  void (*cleanUp)(QWidget* page);           // runs before the page is destroyed; may be null
  const char* (*closeQuestion)();           // what to ask before closing while busy; may be null
  void (*stop)();                           // stops the busy operation when the user quits; may be null
  // The operation asked to stop has not ended yet: the window stays, showing
  // its progress, and closes at its end. May be null.
  bool (*stillRunning)();
  // Whether the page may go now for the page at index wanted; false keeps it
  // (it calls switchTab itself once it may go). May be null.
  bool (*mayLeave)(QWidget* page, int wanted);
  // Asked before the window closes while the page is idle: work not yet
  // carried out may want a question. False keeps the window. May be null.
  bool (*mayClose)();
};

// The pages in tab order: Flash, Disk, PC Load.
const PageKind* pageKinds();
constexpr int kPageCount = 3;

// Creates the main window ("Lorikeet", icon, tab control) and sets the tabs
// up; false when the window's initialisation refused to go on. The window
// keeps the connection for its pages. update is the firmware gate's, which
// the window passes first (see checkFirmware); it works on the connection.
bool createMainWindow(const ConnectionRef& connection, FirmwareUpdate& update);
// The same with a gate of its own.
bool createMainWindow(const ConnectionRef& connection);

QWidget* mainWindow();
QTabWidget* tabControl();
QRect pageRect();
QWidget* currentPage();
int currentPageIndex();

void switchTab(int index);
void destroyCurrentPage();

// Destroys the current page with its clean-up, then the main window.
void closeMainWindow();
// What the window's close box does: the above, then the message loop ends with 0.
void closeMainWindowAndQuit();

// Asks the current page's question when it is busy; true when the window may close.
bool confirmCloseMainWindow();

// The window's own port (GUI thread; empty before the window exists): its
// title, and boxes the window owns. A worker copies it before it starts.
Port mainWindowPort();
