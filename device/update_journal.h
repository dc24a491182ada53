#pragma once
// The firmware update's journal: what an update needs to finish after the
// program or the gadget was cut off in the middle of it, kept on the PC
// per gadget serial number. It is written before the update writes anything
// to the gadget, again as each step completes, and removed only once the
// library is in the current layout and the menu is written.

#include <cstdint>
#include <string>
#include <vector>

enum class UpdateStage : uint8_t {
  Started = 0,       // backups taken; the image may be partly written
  ImageWritten = 1,  // the image is whole at the top of the flash
  Installed = 2,     // the gadget came back with the tool's firmware
  Restored = 3,      // the flash the image displaced is back
  BlockPlaced = 4,   // a layout-1 library's old block 0 is in its new block
  Converted = 5,     // every header is in the current layout
};

// The stage as the journal's show prints it ("image written").
const char* updateStageName(UpdateStage stage);

struct UpdateJournal {
  std::string serial;
  uint8_t oldFirmware = 0;
  uint8_t oldLayout = 0;
  UpdateStage stage = UpdateStage::Started;
  std::vector<uint8_t> backup;  // the 8 KB at the image's place, as they were
  std::vector<uint8_t> block0;  // layout 1: the old block 0, as it was
  int32_t block0Target = -1;    // the 64 KB block it goes to; -1: it holds no game
  // A sector being rewritten in place, with what it is to hold: a cut in
  // the middle of its erase and program leaves the sector torn, and only
  // this copy can put it right.
  uint32_t pendingAddress = 0;
  std::vector<uint8_t> pendingSector;
};

// Where journals are kept: the front-end sets it (the user's data folder,
// a virtual gadget's own folder, a test's folder). Empty: none can be kept.
void setJournalFolder(const std::string& folder);
// The user's data folder for the tool ("Lorikeet" in the system's data
// location).
std::string defaultJournalFolder();
std::string journalFolder();

// The journal file of a gadget: the serial with anything a file name cannot
// hold replaced.
std::string journalPath(const std::string& serial);

// Found: true with the journal; none: false with an empty error; a journal
// that cannot be read: false with damagedJournalText (it is left in place).
bool loadUpdateJournal(const std::string& serial, UpdateJournal& journal, std::string& error);

// A journal file as far as it can be read, for the user to look at before
// setting a damaged one aside: the fields come in the file's order, so each
// flag says that field and every one before it was read.
struct JournalReading {
  std::string path;
  bool found = false;     // there is a file (which may be unreadable)
  size_t fileBytes = 0;
  UpdateJournal journal;  // the fields read; the rest as a new journal has them
  bool stageRead = false;
  bool versionsRead = false;  // the old firmware and layout
  bool serialRead = false;
  bool backupRead = false;
  bool block0Read = false;    // the old block 0 and its target
  bool pendingRead = false;   // the sector being rewritten
  size_t stopsAt = 0;         // the byte where reading stopped
  std::string stop;           // why; empty for a whole, sound journal of this serial
  bool readable() const { return found && stop.empty(); }
};
// False when the gadget has no journal (or no folder is set).
bool readUpdateJournal(const std::string& serial, JournalReading& reading);
// What a journal that cannot be read means, naming the file and the reason.
std::string damagedJournalText(const JournalReading& reading);

// Moves the journal beside itself as NAME.damaged-N, N the first number
// from 1 that names no file; it is never deleted and never replaces a file.
// keptAs gets the new name.
bool setAsideUpdateJournal(const std::string& serial, std::string& keptAs, std::string& error);
// The name setAsideUpdateJournal would give it now; empty when none is free.
std::string setAsideName(const std::string& serial);
// Written whole or not at all (a temporary file renamed over the old one).
bool saveUpdateJournal(const UpdateJournal& journal, std::string& error);
bool removeUpdateJournal(const std::string& serial, std::string& error);
bool updateJournalExists(const std::string& serial);

// The menu is rewritten after every change to the library; a change cut off
// before that leaves a menu that lists games no longer there or misses new
// ones. This marker, kept beside the journals, says so until the menu is
// written again, so the next connection can finish it.
bool markMenuPending(const std::string& serial, std::string& error);
void clearMenuPending(const std::string& serial);
bool menuPending(const std::string& serial);
