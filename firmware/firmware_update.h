#pragma once
// The firmware update: the image the tool carries is written into the
// gadget's flash with the basic command set (which every firmware answers),
// installed, and the flash it displaced is put back once the gadget is back
// with the tool's firmware; a library in an older layout is converted.

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t kFirmwareAddress = 0xFFF0000;
constexpr int kFirmwareBackupSize = 8192;
constexpr int kReconnectTries = 20;
constexpr uint32_t kReconnectPauseMs = 300;
constexpr uint32_t kFailureShownMs = 1500;

// The image built into the program, opaque to the tool.
const uint8_t* firmwareImage();
int firmwareImageSize();

// What to ask before updating from this firmware version, naming both
// versions; empty when the update needs no question (or none is due:
// version 0 or the tool's own).
std::string firmwareQuestion(uint8_t version);
// Why the tool ends when the user keeps firmware version.
std::string firmwareRefusedText(uint8_t version);
// What the progress box says once the update has succeeded.
std::string firmwareUpdatedText();

// Erases and programs the image at kFirmwareAddress with the basic command
// set; true when every byte was programmed.
bool oldSpi_writeFirmware(const uint8_t* image, int size);

// How the worker reaches the progress box; both are called on the worker's
// thread and must hand their work to the box's own thread.
struct FirmwareBoxLink {
  std::function<void(const std::string& text)> setText;
  std::function<void(int result)> close;
};

// How the steps after an install ended.
enum class UpdateEnd {
  Done,         // the library is in the current layout, the menu written, the journal gone
  MenuBlocked,  // converted, but a game in the menu's area has no room to move (the store
                // error says which and how much): the library is usable, the menu waits
  Failed,       // not finished: the journal stays and the library is held until it is
};

// The worker: every step of the update, then the box closed with the
// result (1 success or a blocked menu, 0 failure), which it also returns.
// Every step is journalled (see update_journal.h) before it writes, so a
// run cut off anywhere is finished by finishInterruptedUpdate, or by this
// worker again while the gadget still runs its old firmware. The reason of
// a failure is in storeError().
int firmwareUpdateThread(const FirmwareBoxLink& box);
UpdateEnd lastUpdateEnd();

// Whether the open gadget has the journal of an update not finished.
bool updateUnfinished();
// That, or a change to the library cut off before its menu was written.
bool workUnfinished();
// For a gadget that runs the tool's firmware and has a journal: finishes
// the update from the stage it reached, then closes the box (1 unless
// Failed). Without one, writes a menu left out of date (MenuBlocked when
// it cannot), or does nothing and returns Done.
UpdateEnd finishInterruptedUpdate(const FirmwareBoxLink& box);
