#include "window/firmware_box.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <thread>

#include "core/clock.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "store/migration.h"
#include "store/store_error.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/gui_call.h"

namespace {

struct FirmwareBoxState {
  QDialog* box = nullptr;
  QLabel* line = nullptr;
  std::vector<std::string> texts;
  bool refused = false;  // the user kept the gadget's firmware
};

// Long enough to read the success line before the window covers it.
constexpr uint32_t kSuccessShownMs = 1000;

FirmwareBoxState fb;

void setLine(const std::string& text) {
  if (!fb.line) return;
  fb.line->setText(QString::fromUtf8(text.c_str()));
  fb.texts.push_back(text);
}

// The box has no way out for the user: the worker alone ends it, so the
// gadget is never left half updated by a click.
class NoWayOut : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close) {
      event->ignore();
      return true;
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
      return true;
    return false;
  }
};

// The box runs work on a worker thread of its own until the work closes it.
using BoxWork = void (*)(const FirmwareBoxLink& link);

// successText, when not empty, stays in the box for a moment after the work
// succeeded.
int runFirmwareBox(QWidget* owner, const char* firstText, BoxWork work, const std::string& successText = {}) {
  QDialog box(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  box.setModal(true);
  box.setWindowTitle(QStringLiteral("Lorikeet"));
  DialogUnits units = dialogUnits(box.font());
  box.setFixedSize(units.width(124), units.height(30));
  auto* line = new QLabel(&box);
  line->setGeometry(units.rect(7, 11, 110, 8));
  auto* filter = new NoWayOut(&box);
  box.installEventFilter(filter);
  fb.box = &box;
  fb.line = line;
  fb.texts.clear();
  setLine("Hello");

  // The box's initialisation: its line, the migration's progress, the worker.
  setLine(firstText);
  GuiChannel channel = openGuiChannel(&box);
  setMigrationTextSink([channel](const std::string& text) { guiPost(channel, [text] { setLine(text); }); });
  FirmwareBoxLink link;
  link.setText = [channel](const std::string& text) { guiPost(channel, [text] { setLine(text); }); };
  // Called on the worker's thread, which waits out the success line on the
  // tool's clock, as the update waits out its failure line.
  link.close = [channel, &box, successText](int result) {
    if (result && !successText.empty()) {
      guiPost(channel, [successText] { setLine(successText); });
      sleepMs(kSuccessShownMs);
    }
    guiPost(channel, [&box, result] { box.done(result); });
  };
  std::thread worker([link, work] { work(link); });
  int result = box.exec();
  // The worker's last act was to close the box: this join is at its end.
  worker.join();
  setMigrationTextSink(nullptr);
  closeGuiChannel(channel);
  fb.box = nullptr;
  fb.line = nullptr;
  return result;
}

void updateWork(const FirmwareBoxLink& link) { firmwareUpdateThread(link); }
void finishWork(const FirmwareBoxLink& link) { finishInterruptedUpdate(link); }

// A game the move out of the menu's area had no room for: the window opens
// and says which game it is and what room it needs.
void warnOfBlockedMenu(QWidget* owner) {
  if (lastUpdateEnd() != UpdateEnd::MenuBlocked) return;
  MessageRequest request;
  request.text = storeError();
  request.icon = MessageIcon::Warning;
  request.buttons = MessageButtons::Ok;
  showMessage(request, owner);
}

}  // namespace

bool checkFirmware(QWidget* owner) {
  fb.refused = false;
  uint8_t version = deviceInfo.firmwareVersion;
  if (version == 0) return false;
  if (version == kToolFirmwareVersion) {
    // An update cut off after its install is finished before anything
    // else touches the library.
    if (!workUnfinished()) return true;
    bool finished = runFirmwareBox(owner, "Updating flash (0%)...", finishWork) != 0;
    if (finished) warnOfBlockedMenu(owner);
    return finished;
  }
  if (std::string question = firmwareQuestion(version); !question.empty()) {
    MessageRequest request;
    request.text = question;
    request.buttons = MessageButtons::YesNo;
    request.icon = MessageIcon::Warning;
    // Both updates may cost the library: Enter alone does not start one.
    request.defaultAnswer = Answer::No;
    if (showMessage(request, owner) != Answer::Yes) {
      fb.refused = true;
      MessageRequest refusal;
      refusal.text = firmwareRefusedText(version);
      refusal.icon = MessageIcon::Information;
      showMessage(refusal, owner);
      return false;
    }
  }
  bool updated = runFirmwareBox(owner, "Updating firmware...", updateWork, firmwareUpdatedText()) != 0;
  if (updated) warnOfBlockedMenu(owner);
  return updated;
}

const std::vector<std::string>& firmwareBoxTexts() { return fb.texts; }
QWidget* firmwareBox() { return fb.box; }
void resetFirmwareBox() {
  fb.texts.clear();
  fb.refused = false;
}
bool firmwareRefused() { return fb.refused; }
