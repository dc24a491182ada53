#include "firmware/firmware_update.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "core/log.h"
#include "device/update_journal.h"
#include "hid/hid.h"
#include "store/scan.h"
#include "store/store_error.h"

#include "core/clock.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "store/menu_builder.h"
#include "store/migration.h"
#include "store/sector_map.h"

extern const unsigned char kFirmware_image[];
extern const int kFirmware_image_size;

namespace {

// A failed write enable or erase request is left to the page program that
// follows: it fails too when the gadget is gone.
void eraseSectorBasic(Connection& connection, uint32_t address) {
  if (!oldSpi_writeEnable(connection)) return;
  uint8_t command[5] = {0x20};
  int n = putFlashAddress(connection, command, address);
  if (!dev_spiWrite(connection, 1 + n, command, true, false)) return;
  oldSpi_waitReady(connection, kSectorEraseLimitMs);
}

constexpr const char* kMustFinish = "An interrupted firmware update must be finished first";

bool keepJournal(const UpdateJournal& journal) {
  std::string error;
  if (saveUpdateJournal(journal, error)) return true;
  setStoreError("%s", error.c_str());
  return false;
}

bool advance(UpdateJournal& journal, UpdateStage stage) {
  journal.stage = stage;
  journal.pendingSector.clear();
  return keepJournal(journal);
}

// Whether the old library is kept and converted: layout 1 from firmware 3
// or older is erased, as the update's question said.
bool convertsBlockLayout(const UpdateJournal& j) { return j.oldLayout == 1 && j.oldFirmware > 3; }

// Before anything is written: the journal with the flash the update will
// displace. A journal of an earlier, cut-off run keeps its backups, taken
// before that run wrote anything; the flash may no longer hold them.
bool beginJournal(Connection& connection, UpdateJournal& j) {
  std::string error;
  const std::string serial = connection.info.serialNumber;
  if (loadUpdateJournal(serial, j, error)) {
    trace("Resuming the firmware update of %s from its journal\n", serial.c_str());
    j.stage = UpdateStage::Started;
    return keepJournal(j);
  }
  if (!error.empty()) {
    setStoreError("%s", error.c_str());
    return false;
  }
  j = UpdateJournal{};
  j.serial = serial;
  j.oldFirmware = connection.info.firmwareVersion;
  j.oldLayout = connection.info.layoutVersion;
  j.backup.assign(kFirmwareBackupSize, 0xFF);
  if (!oldSpi_read(connection, kFirmwareBackupSize, j.backup.data(), kFirmwareAddress)) {
    setStoreError("Reading the flash at 0x%X failed: %s", kFirmwareAddress, hidError(connection.info.hidDevice));
    return false;
  }
  if (convertsBlockLayout(j)) {
    BlockZeroPlan plan;
    if (!planBlockZero(connection, plan)) return false;
    if (!plan.refusal.empty()) {
      setStoreError("%s", plan.refusal.c_str());
      return false;
    }
    j.block0 = std::move(plan.block);
    j.block0Target = plan.target;
  }
  return keepJournal(j);
}

// Only the gadget that was updated: another one plugged in is left alone.
bool reconnect(Connection& connection, const std::string& serial, const Port& port) {
  for (int i = 0; i < kReconnectTries; ++i) {
    if (dev_openSerial(connection, serial, port)) return true;
    sleepMs(kReconnectPauseMs);
  }
  setStoreError("The gadget %s did not come back after the install.", serial.c_str());
  return false;
}

bool restoreBackup(Connection& connection, UpdateJournal& j) {
  if (j.stage >= UpdateStage::Restored) return true;
  if (!flashWrite(connection, kFirmwareAddress, j.backup.data(), static_cast<int>(j.backup.size()), nullptr)) {
    setStoreError("Putting back the flash the firmware displaced failed: %s", hidError(connection.info.hidDevice));
    return false;
  }
  return advance(j, UpdateStage::Restored);
}

bool placeOldBlockZero(Connection& connection, UpdateJournal& j) {
  if (j.stage >= UpdateStage::BlockPlaced) return true;
  if (convertsBlockLayout(j) && !placeBlockZero(connection, j.block0, j.block0Target)) return false;
  return advance(j, UpdateStage::BlockPlaced);
}

// Each header rewritten in place is journalled first; a sector torn by the
// cut of an earlier run is written whole before anything else.
bool convertHeaders(Connection& connection, UpdateJournal& j, const Port& port) {
  if (j.stage >= UpdateStage::Converted) return true;
  if (!j.pendingSector.empty() &&
      !flashWrite(connection, j.pendingAddress, j.pendingSector.data(), static_cast<int>(j.pendingSector.size()),
                  nullptr)) {
    setStoreError("Writing the flash at 0x%X failed: %s", j.pendingAddress, hidError(connection.info.hidDevice));
    return false;
  }
  KeepSector keep = [&j](uint32_t address, const uint8_t* bytes) {
    j.pendingAddress = address;
    j.pendingSector.assign(bytes, bytes + kSectorSize);
    return keepJournal(j);
  };
  bool converted = true;
  if (convertsBlockLayout(j)) {
    converted = convertBlockGames(connection, port, j.block0Target, keep);
  } else if (j.oldLayout == 2) {
    converted = convertPageLayout(connection, port, keep);
  }
  return converted && advance(j, UpdateStage::Converted);
}

// What follows the install, each step safe to run again: the displaced
// flash back, the old layout converted, the menu area cleared and the menu
// written. Only then does the journal go.
UpdateEnd finishSteps(Connection& connection, UpdateJournal& j, const Port& port) {
  initSectorMap(connection);
  setLibraryHold("");
  if (!restoreBackup(connection, j) || !placeOldBlockZero(connection, j) || !convertHeaders(connection, j, port)) {
    setLibraryHold(kMustFinish);
    return UpdateEnd::Failed;
  }
  // A game with no room to leave the menu's area blocks the menu until the
  // user makes room; a gadget that fails here fails the update, whose
  // journal the next connection finishes.
  if (j.oldLayout == 1 || j.oldLayout == 2) {
    if (j.oldLayout == 2 || convertsBlockLayout(j)) {
      if (!relocateMenuAreaGame(connection)) return menuAreaNeedsRoom() ? UpdateEnd::MenuBlocked : UpdateEnd::Failed;
    }
    if (!rebuildMenu(connection, port)) return UpdateEnd::Failed;
  }
  if (j.oldLayout == 1 || j.oldLayout == 2) clearMenuPending(j.serial);
  std::string error;
  if (!removeUpdateJournal(j.serial, error)) {
    setStoreError("%s", error.c_str());
    return UpdateEnd::MenuBlocked;
  }
  return UpdateEnd::Done;
}

// The box's closing line stays a moment before the work ends, on the
// tool's clock; a front-end that says the failure itself does not wait.
int finish(const FirmwareUpdate& update, int result, bool successLine = false) {
  if (!result) {
    if (update.saysFailure) {
      portTell(update.port, StatusText{"Firmware update failed :("});
      sleepMs(kFailureShownMs);
    }
  } else if (successLine && update.saysSuccess) {
    portTell(update.port, StatusText{firmwareUpdatedText()});
    sleepMs(kSuccessShownMs);
  }
  portTell(update.port, WorkEnded{result});
  return result;
}

}  // namespace

const uint8_t* firmwareImage() { return kFirmware_image; }
int firmwareImageSize() { return kFirmware_image_size; }

std::string firmwareQuestion(uint8_t version) {
  char text[128];
  if (version >= 1 && version <= 3) {
    std::snprintf(text, sizeof text, "Firmware 0x%02X must be updated to 0x%02X, all games will be erased. Continue?",
                  version, kToolFirmwareVersion);
    return text;
  }
  if (version > kToolFirmwareVersion) {
    std::snprintf(text, sizeof text,
                  "Firmware 0x%02X must be downgraded to 0x%02X, flash contents may be lost. Continue?", version,
                  kToolFirmwareVersion);
    return text;
  }
  return {};
}

std::string firmwareRefusedText(uint8_t version) {
  char text[128];
  std::snprintf(text, sizeof text,
                "Lorikeet works only with its own firmware (0x%02X); the gadget runs 0x%02X and was not changed.",
                kToolFirmwareVersion, version);
  return text;
}

std::string firmwareUpdatedText() {
  char text[48];
  std::snprintf(text, sizeof text, "Firmware updated to 0x%02X.", kToolFirmwareVersion);
  return text;
}

bool oldSpi_writeFirmware(Connection& connection, const uint8_t* image, int size) {
  uint32_t address = kFirmwareAddress;
  int written = 0;
  while (written < size) {
    if (written == 0 || address % kSectorSize == 0) eraseSectorBasic(connection, address);
    int chunk = std::min(kPageSize - static_cast<int>(address % kPageSize), size - written);
    if (!oldSpi_pageProgram(connection, chunk, address, image + written)) break;
    address += chunk;
    written += chunk;
  }
  return written == size;
}

bool confirmFirmwareUpdate(FirmwareUpdate& update, uint8_t version) {
  update.refused = false;
  std::string question = firmwareQuestion(version);
  if (question.empty()) return true;
  MessageRequest request;
  request.text = question;
  request.buttons = MessageButtons::YesNo;
  request.icon = MessageIcon::Warning;
  request.defaultAnswer = Answer::No;
  request.purpose = Purpose::FirmwareUpdate;
  if (portAsk(update.port, request) == Answer::Yes) return true;
  update.refused = true;
  MessageRequest refusal;
  refusal.text = firmwareRefusedText(version);
  refusal.icon = MessageIcon::Information;
  refusal.purpose = Purpose::FirmwareKept;
  portAsk(update.port, refusal);
  return false;
}

int firmwareUpdateThread(FirmwareUpdate& update) {
  resetStoreError();
  UpdateJournal journal;
  if (!beginJournal(*update.connection, journal)) return finish(update, 0);
  if (!oldSpi_writeFirmware(*update.connection, firmwareImage(), firmwareImageSize())) {
    setStoreError("Writing the firmware into the flash failed: %s", hidError(update.connection->info.hidDevice));
    return finish(update, 0);
  }
  if (!advance(journal, UpdateStage::ImageWritten)) return finish(update, 0);
  // A request that did not go out is left to the reconnect: a gadget that did
  // not restart comes back with its old version.
  dev_installFirmware(*update.connection);
  if (!reconnect(*update.connection, journal.serial, update.port)) return finish(update, 0);
  if (update.connection->info.firmwareVersion != kToolFirmwareVersion) {
    setStoreError("The gadget came back with firmware 0x%02X, not 0x%02X.", update.connection->info.firmwareVersion,
                  kToolFirmwareVersion);
    return finish(update, 0);
  }
  if (!advance(journal, UpdateStage::Installed)) return finish(update, 0);
  update.lastEnd = finishSteps(*update.connection, journal, update.port);
  return finish(update, update.lastEnd == UpdateEnd::Failed ? 0 : 1, true);
}

bool updateUnfinished(const Connection& connection) { return updateJournalExists(connection.info.serialNumber); }

bool workUnfinished(const Connection& connection) {
  return updateUnfinished(connection) || menuPending(connection.info.serialNumber);
}

namespace {

// A change to the library cut off before its menu was written: the menu is
// written from the games the flash holds.
UpdateEnd finishPendingMenu(FirmwareUpdate& update) {
  initSectorMap(*update.connection);
  UpdateEnd end = UpdateEnd::Done;
  if (rebuildMenu(*update.connection, update.port)) {
    clearMenuPending(update.connection->info.serialNumber);
  } else {
    end = UpdateEnd::MenuBlocked;
  }
  update.lastEnd = end;
  finish(update, 1);
  return end;
}

}  // namespace

UpdateEnd finishInterruptedUpdate(FirmwareUpdate& update) {
  resetStoreError();
  update.journalDamaged = false;
  if (!updateUnfinished(*update.connection)) return finishPendingMenu(update);
  UpdateJournal journal;
  std::string error;
  if (!loadUpdateJournal(update.connection->info.serialNumber, journal, error)) {
    if (error.empty()) {
      finish(update, 1);
      return UpdateEnd::Done;
    }
    setStoreError("%s", error.c_str());
    setLibraryHold(kMustFinish);
    update.journalDamaged = true;
    finish(update, 0);
    return UpdateEnd::Failed;
  }
  // Running the tool's firmware, the gadget has taken the image.
  if (journal.stage < UpdateStage::Installed) journal.stage = UpdateStage::Installed;
  UpdateEnd end = finishSteps(*update.connection, journal, update.port);
  update.lastEnd = end;
  finish(update, end == UpdateEnd::Failed ? 0 : 1);
  return end;
}

int displacedFirstSector(const Connection& connection) {
  uint32_t size = static_cast<uint32_t>(connection.info.flashSize);
  uint32_t address = size > 0 ? kFirmwareAddress % size : kFirmwareAddress;
  return static_cast<int>(address / kSectorSize);
}

namespace {

// What the readable part of a damaged journal says of the displaced flash:
// whether the copy is still needed and whether a conversion was under way.
std::string whatTheJournalSays(const JournalReading& reading) {
  const UpdateJournal& j = reading.journal;
  std::string text;
  if (reading.stageRead)
    text += std::string(" As far as it can be read, the update reached the stage \"") + updateStageName(j.stage) + "\"" +
            (j.stage >= UpdateStage::Restored ? ", after the displaced flash was put back."
                                              : ", before the displaced flash was put back.");
  if (reading.versionsRead && (j.oldLayout == 1 || j.oldLayout == 2) && j.stage < UpdateStage::Converted)
    text += " The library was being converted from layout " + std::to_string(j.oldLayout) +
            "; games not yet converted may not be read.";
  return text;
}

}  // namespace

std::string setAsideQuestion(const Connection& connection, const JournalReading& reading) {
  const int first = displacedFirstSector(connection);
  return "The journal " + reading.path + " may hold the only copy of the 8 KB of flash the firmware image " +
         "displaced (sectors " + std::to_string(first) + " and " + std::to_string(first + 1) +
         "). Set aside, that copy is not put back: a game with sectors there may read back damaged." +
         whatTheJournalSays(reading) + " The journal is kept beside itself as " +
         setAsideName(connection.info.serialNumber) + ", never deleted. Set it aside?";
}

bool setAsideDamagedJournal(const Connection& connection, std::string& keptAs, std::string& error) {
  const std::string& serial = connection.info.serialNumber;
  JournalReading reading;
  if (!readUpdateJournal(serial, reading)) {
    error = "The gadget " + serial + " has no firmware update journal.";
    return false;
  }
  if (reading.readable()) {
    error = "The firmware update's journal " + reading.path +
            " can be read: the next connection finishes the update from it, so it is not set aside.";
    return false;
  }
  if (!setAsideUpdateJournal(serial, keptAs, error)) return false;
  // The library's own state is what the library commands check from here.
  if (connection.info.firmwareVersion == kToolFirmwareVersion) setLibraryHold("");
  return true;
}

std::vector<std::string> gamesInDisplacedFlash(const Connection& connection) {
  const int first = displacedFirstSector(connection);
  std::vector<std::string> names;
  const GameTable& table = gameTable();
  for (int g = 0; g < table.count; ++g) {
    const GameEntry& game = table.games[g];
    bool touches = false;
    for (int side = 0; side < std::min<int>(game.sides, kMaxSides) && !touches; ++side)
      for (int k = 0; k < std::min<int>(game.sideSectors[side], kMaxSideSectors) && !touches; ++k)
        touches = game.sectors[side][k] == first || game.sectors[side][k] == first + 1;
    if (touches) names.emplace_back(game.name, strnlen(game.name, sizeof game.name));
  }
  return names;
}
