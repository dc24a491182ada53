#pragma once
// The window's side of the port: one implementation for every page. A page
// lends the port its widgets; the port carries each event to the GUI thread
// through the page's channel and shows it there, and asks each question
// with the page's dialogs, the page owning them. Events only the page knows
// how to show (busy, the block map, the library's fill, a changed list,
// work ended) go to the page's own handler, on the GUI thread.
//
// Told on the GUI thread, an event shows at once; from a worker it queues.
// A worker holds the port by value; the widgets are held weakly and the
// channel closes before they go, so a page may close at any time.

#include <QPalette>
#include <QPointer>
#include <functional>
#include <memory>

#include "core/port.h"
#include "window/gui_call.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QWidget;

struct PortWidgets {
  GuiChannel channel;
  QPointer<QWidget> page;  // owns the page's dialogs
  QPointer<QPlainTextEdit> log;
  QPointer<QProgressBar> bar;
  QPalette barPalette;  // the bar's own look, taken before the port changes it
  QPointer<QLabel> status;
  // Any other event, on the GUI thread; may be empty.
  std::function<void(const PortEvent& event)> pageEvent;
};

// stopRequested: the page's Stop, read on the worker's thread.
Port makeWindowPort(std::shared_ptr<const PortWidgets> widgets, std::function<bool()> stopRequested);

// The bar's palette for a look: the style's highlight for work, red for an
// error and while the hardware is written.
QPalette barPaletteFor(const QPalette& own, BarLook look);
