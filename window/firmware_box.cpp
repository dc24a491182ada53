#include "window/firmware_box.h"

#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <memory>
#include <thread>

#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "store/store_error.h"
#include "window/dialog_units.h"
#include "window/dialogs.h"
#include "window/gui_call.h"
#include "window/window_port.h"

namespace {

// What tests read of the box (GUI thread only).
struct FirmwareBoxState {
  QDialog* box = nullptr;
  QLabel* line = nullptr;
  std::vector<std::string> texts;
};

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

QLabel* setUpBox(QDialog& box) {
  box.setModal(true);
  box.setWindowTitle(QStringLiteral("Lorikeet"));
  DialogUnits units = dialogUnits(box.font());
  box.setFixedSize(units.width(124), units.height(30));
  auto* line = new QLabel(&box);
  line->setGeometry(units.rect(7, 11, 110, 8));
  box.installEventFilter(new NoWayOut(&box));
  return line;
}

// The port the gate works through: its questions owned by owner, the
// work's status line on the box's line, and the work's end closing the box.
Port boxPort(QDialog& box, QLabel* line, QWidget* owner, const GuiChannel& channel) {
  auto widgets = std::make_shared<PortWidgets>();
  widgets->channel = channel;
  widgets->page = owner;
  widgets->status = line;
  widgets->pageEvent = [&box](const PortEvent& event) {
    if (const auto* status = std::get_if<StatusText>(&event)) fb.texts.push_back(status->text);
    if (const auto* ended = std::get_if<WorkEnded>(&event)) box.done(ended->result);
  };
  return makeWindowPort(widgets, nullptr);
}

// The box runs work on a worker thread of its own until the work ends it.
using BoxWork = void (*)(FirmwareUpdate& update);

int runFirmwareBox(QDialog& box, QLabel* line, const char* firstText, BoxWork work, FirmwareUpdate& update) {
  fb.box = &box;
  fb.line = line;
  fb.texts.clear();
  setLine("Hello");
  setLine(firstText);
  // The worker holds its own copy of the update; what it leaves is read
  // back once it has ended.
  auto job = std::make_shared<FirmwareUpdate>(update);
  std::thread worker([job, work] { work(*job); });
  int result = box.exec();
  // The worker's last act was to end the box: this join is at its end.
  worker.join();
  update.lastEnd = job->lastEnd;
  update.journalDamaged = job->journalDamaged;
  fb.box = nullptr;
  fb.line = nullptr;
  return result;
}

void updateWork(FirmwareUpdate& update) { firmwareUpdateThread(update); }
void finishWork(FirmwareUpdate& update) { finishInterruptedUpdate(update); }

// A game the move out of the menu's area had no room for: the window opens
// and says which game it is and what room it needs.
void warnOfBlockedMenu(QWidget* owner, const FirmwareUpdate& update) {
  if (update.lastEnd != UpdateEnd::MenuBlocked) return;
  MessageRequest request;
  request.text = storeError();
  request.icon = MessageIcon::Warning;
  request.buttons = MessageButtons::Ok;
  showMessage(request, owner);
}

void tell(QWidget* owner, const std::string& text, MessageIcon icon) {
  MessageRequest request;
  request.text = text;
  request.icon = icon;
  request.buttons = MessageButtons::Ok;
  showMessage(request, owner);
}

// A journal that cannot be read holds the library: the box says so and
// offers to set it aside, asking first what may be lost with it. True when
// it went and the gate may try again.
bool offerSetAside(QWidget* owner, const Connection& connection) {
  ChoiceRequest offer;
  offer.caption = "Lorikeet";
  offer.text = std::string(storeError()) +
               "\n\nSet aside... moves the journal beside itself as NAME.damaged-N (it is never deleted), so that "
               "the library can be used again. Close leaves it in place and ends the program.";
  offer.firstButton = "Set aside...";
  offer.secondButton = "Close";
  offer.escapeChoosesSecond = true;
  offer.heightDlu = 90;
  if (showChoice(offer, owner) != 1) return false;
  JournalReading reading;
  readUpdateJournal(connection.info.serialNumber, reading);
  MessageRequest question;
  question.text = setAsideQuestion(connection, reading);
  question.buttons = MessageButtons::YesNo;
  question.icon = MessageIcon::Warning;
  question.defaultAnswer = Answer::No;
  if (showMessage(question, owner) != Answer::Yes) return false;
  std::string keptAs, error;
  if (!setAsideDamagedJournal(connection, keptAs, error)) {
    tell(owner, error, MessageIcon::Error);
    return false;
  }
  tell(owner, "The journal is kept as " + keptAs + ".", MessageIcon::Information);
  return true;
}

bool gate(QWidget* owner, QDialog& box, QLabel* line, FirmwareUpdate& update) {
  uint8_t version = update.connection->info.firmwareVersion;
  if (version == kToolFirmwareVersion) {
    // An update cut off after its install is finished before anything
    // else touches the library; a journal set aside leaves the menu to
    // write, if that was pending.
    while (workUnfinished(*update.connection)) {
      update.journalDamaged = false;
      if (runFirmwareBox(box, line, "Updating flash (0%)...", finishWork, update) != 0) {
        warnOfBlockedMenu(owner, update);
        return true;
      }
      if (!update.journalDamaged || !offerSetAside(owner, *update.connection)) return false;
    }
    return true;
  }
  if (!confirmFirmwareUpdate(update, version)) return false;
  bool updated = runFirmwareBox(box, line, "Updating firmware...", updateWork, update) != 0;
  if (updated) warnOfBlockedMenu(owner, update);
  return updated;
}

}  // namespace

bool checkFirmware(QWidget* owner, FirmwareUpdate& update) {
  update.refused = false;
  if (update.connection->info.firmwareVersion == 0) return false;
  QDialog box(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::MSWindowsFixedSizeDialogHint);
  QLabel* line = setUpBox(box);
  GuiChannel channel = openGuiChannel(&box);
  update.port = boxPort(box, line, owner, channel);
  update.saysFailure = true;
  update.saysSuccess = true;
  bool passed = gate(owner, box, line, update);
  // Nothing reaches the box once it goes.
  closeGuiChannel(channel);
  update.port = Port{};
  return passed;
}

const std::vector<std::string>& firmwareBoxTexts() { return fb.texts; }
QWidget* firmwareBox() { return fb.box; }
void resetFirmwareBox() { fb.texts.clear(); }
