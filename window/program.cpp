#include "window/program.h"

#include <QApplication>
#include <QWidget>
#include <array>
#include <string>

#include "core/text.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "hid/hid.h"
#include "window/dialogs.h"
#include "window/main_window.h"

namespace {

constexpr char16_t kScramble = 0x5A3C;

// Eleven characters and the terminator, stored scrambled so the text does not
// stand in the program's data as it is.
struct ScrambledCaption {
  std::array<char16_t, 12> units;
};

constexpr ScrambledCaption scramble(const char16_t (&text)[12]) {
  ScrambledCaption s{};
  for (size_t i = 0; i < 12; ++i) s.units[i] = text[i] ^ kScramble;
  return s;
}

constexpr ScrambledCaption kCaption = scramble(u"Wrong board");

std::string unscrambledCaption;

bool otherDevicePresent() {
  HidDevice* device = hidOpen(0x0416, 0xBEEF);
  if (!device) return false;
  hidClose(device);
  return true;
}

void showNotFound(const Connection& connection) {
  MessageRequest request;
  request.text = dev_openError(connection);
  request.caption = otherDevicePresent() ? builtInCaption() : "Oops";
  request.icon = MessageIcon::Warning;
  request.buttons = MessageButtons::Ok;
  showMessage(request, nullptr);
}

}  // namespace

const char* builtInCaption() {
  std::array<char16_t, 12> units = kCaption.units;
  for (char16_t& u : units) u ^= kScramble;
  unscrambledCaption = utf16ToUtf8(units.data());
  return unscrambledCaption.c_str();
}

int startProgram(const ConnectionRef& connection) {
  // No window yet to take the title.
  if (!dev_open(*connection, Port{})) {
    showNotFound(*connection);
    return 0;
  }
  FirmwareUpdate update;
  // Refused, the firmware is the reason the program could not do its work.
  if (!createMainWindow(connection, update)) return update.refused ? 1 : 0;
  switchTab(0);
  // The window ends the program itself when it is closed, after its page's clean-up.
  QApplication::setQuitOnLastWindowClosed(false);
  return -1;
}
