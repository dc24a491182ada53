#include "window/window_port.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <type_traits>

#include "window/dialogs.h"
#include "window/log_box.h"
#include "window/page_questions.h"

namespace {

using Widgets = std::shared_ptr<const PortWidgets>;

// On the GUI thread: the event shown on the page's own widgets, or handed
// to the page.
void show(const PortWidgets& w, const PortEvent& event) {
  std::visit(
      [&w, &event](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, LogLine>) {
          if (w.log) appendLog(e.text.c_str(), w.log);
        } else if constexpr (std::is_same_v<E, Progress>) {
          // On the bar's own scale: a page may count in its own units.
          if (w.bar)
            w.bar->setValue(w.bar->minimum() + static_cast<int>(std::clamp(e.fraction, 0.0f, 1.0f) *
                                                                static_cast<float>(w.bar->maximum() - w.bar->minimum())));
        } else if constexpr (std::is_same_v<E, BarState>) {
          if (w.bar) w.bar->setPalette(barPaletteFor(w.barPalette, e.look));
        } else if constexpr (std::is_same_v<E, StatusText>) {
          if (w.status) w.status->setText(QString::fromStdString(e.text));
          if (w.pageEvent) w.pageEvent(event);  // a refusal's blink is the page's
        } else if constexpr (std::is_same_v<E, Title>) {
          if (w.page && w.page->window()) w.page->window()->setWindowTitle(QString::fromStdString(e.text));
        } else if constexpr (std::is_same_v<E, TraceLine>) {
          // The trace has its own channel (standard output); pages do not show it.
        } else {
          if (w.pageEvent) w.pageEvent(event);
        }
      },
      event);
}

PageOwner ownerOf(const Widgets& w) {
  return [w]() -> QWidget* { return w->page.data(); };
}

}  // namespace

QPalette barPaletteFor(const QPalette& own, BarLook look) {
  QPalette palette = own;
  if (look != BarLook::Normal) palette.setColor(QPalette::Highlight, QColor(255, 0, 0));
  return palette;
}

Port makeWindowPort(Widgets widgets, std::function<bool()> stopRequested) {
  Port port;
  port.tell = [widgets](const PortEvent& event) {
    // The page's own actions show at once, before the page reads its widgets
    // again; a worker's events queue in order.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      if (guiChannelOpen(widgets->channel)) show(*widgets, event);
      return;
    }
    guiPost(widgets->channel, [widgets, event] { show(*widgets, event); });
  };
  port.askMessage = [widgets](const MessageRequest& request) {
    return askMessageOnPage(widgets->channel, ownerOf(widgets), request);
  };
  port.askChoice = [widgets](const ChoiceRequest& request) {
    return askChoiceOnPage(widgets->channel, ownerOf(widgets), request);
  };
  port.askFile = [widgets](const FileRequest& request) {
    return askFileOnPage(widgets->channel, ownerOf(widgets), request);
  };
  port.stopRequested = std::move(stopRequested);
  return port;
}
