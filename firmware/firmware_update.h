#pragma once
// The firmware update: the image the tool carries is written into the
// gadget's flash with the basic command set (which every firmware answers),
// installed, and the flash it displaced is put back once the gadget is back
// with the tool's firmware; a library in an older layout is converted.

#include <cstdint>
#include <string>
#include <vector>

#include "core/port.h"
#include "device/connection.h"
#include "device/update_journal.h"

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
bool oldSpi_writeFirmware(Connection& connection, const uint8_t* image, int size);

// How the steps after an install ended.
enum class UpdateEnd {
  Done,         // the library is in the current layout, the menu written, the journal gone
  MenuBlocked,  // converted, but a game in the menu's area has no room to move (the store
                // error says which and how much): the library is usable, the menu waits
  Failed,       // not finished: the journal stays and the library is held until it is
};

// The update as its front-end owns it and passes it on: the gadget it
// updates, the port it works for (its progress box, or the terminal) and
// what it leaves for the front-end to read once it has ended.
struct FirmwareUpdate {
  ConnectionRef connection;
  Port port;
  // The box's closing lines, on the port's status line: the failure line
  // (held kFailureShownMs) and the success line of
  // an update (held kSuccessShownMs). The command line says its own.
  bool saysFailure = true;
  bool saysSuccess = false;
  UpdateEnd lastEnd = UpdateEnd::Done;  // how the last run's steps after the install ended
  bool refused = false;                 // the user kept the gadget's firmware at the question
  bool journalDamaged = false;          // the last run found a journal it cannot read
};

// Long enough to read the success line before the window covers it.
constexpr uint32_t kSuccessShownMs = 1000;

// Asks firmwareQuestion(version), when there is one, through the update's
// port (Purpose::FirmwareUpdate, No the default: either update may cost the
// library). A No is told why the tool ends (Purpose::FirmwareKept) and sets
// refused. True when the update may run.
bool confirmFirmwareUpdate(FirmwareUpdate& update, uint8_t version);

// The worker: every step of the update, then WorkEnded told with the
// result (1 success or a blocked menu, 0 failure), which it also returns;
// lastEnd says which. Every step is journalled (see update_journal.h) before
// it writes, so a run cut off anywhere is finished by
// finishInterruptedUpdate, or by this worker again while the gadget still
// runs its old firmware. The reason of a failure is in storeError().
int firmwareUpdateThread(FirmwareUpdate& update);

// Whether the open gadget has the journal of an update not finished.
bool updateUnfinished(const Connection& connection);
// That, or a change to the library cut off before its menu was written.
bool workUnfinished(const Connection& connection);
// For a gadget that runs the tool's firmware and has a journal: finishes
// the update from the stage it reached, then tells WorkEnded (1 unless
// Failed). Without one, writes a menu left out of date (MenuBlocked when
// it cannot), or does nothing and returns Done.
UpdateEnd finishInterruptedUpdate(FirmwareUpdate& update);

// A journal that cannot be read holds the library until the user sets it
// aside: the front-ends show it, ask this question, and move it.
//
// The flash sectors the firmware image displaces on this gadget's chip (the
// chip ignores the address bits above its size): the first of the two.
int displacedFirstSector(const Connection& connection);
// What setting the journal aside may lose, as far as it can be read, ending
// in the question itself.
std::string setAsideQuestion(const Connection& connection, const JournalReading& reading);
// Moves a damaged journal aside (never one that can be read) and lets the
// library go when the gadget runs the tool's firmware. keptAs gets the
// journal's new name; false with the reason, nothing changed.
bool setAsideDamagedJournal(const Connection& connection, std::string& keptAs, std::string& error);
// The games of the last scan with a sector in the displaced flash.
std::vector<std::string> gamesInDisplacedFlash(const Connection& connection);
