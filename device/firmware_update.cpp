#include "device/firmware_update.h"

#include <algorithm>
#include <vector>

#include "device/clock.h"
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
void eraseSectorBasic(uint32_t address) {
  if (!oldSpi_writeEnable()) return;
  uint8_t command[5] = {0x20};
  int n = putFlashAddress(command, address);
  if (!dev_spiWrite(1 + n, command, true, false)) return;
  oldSpi_waitReady(kSectorEraseLimitMs);
}

// Old layouts are converted in place once the tool's firmware runs; before
// the image goes into the flash, layout 1 keeps the block the conversion
// will need.
void convertLibrary(uint8_t oldVersion, uint8_t layout) {
  if (layout == 1) {
    if (oldVersion > 3) {
      const ProgressSpan span{showMigrationProgress, 0.0f, 1.0f};
      migrateBlockLayout(&span, false);
    }
    rebuildMenu();
  } else if (layout == 2) {
    migratePageLayout();
    rebuildMenu();
  }
}

bool reconnect() {
  for (int i = 0; i < kReconnectTries; ++i) {
    if (dev_open()) return true;
    sleepMs(kReconnectPauseMs);
  }
  return false;
}

int finish(const FirmwareBoxLink& box, int result) {
  if (!result) {
    if (box.setText) box.setText("Firmware update failed :(");
    sleepMs(kFailureShownMs);
  }
  if (box.close) box.close(result);
  return result;
}

}  // namespace

const uint8_t* firmwareImage() { return kFirmware_image; }
int firmwareImageSize() { return kFirmware_image_size; }

const char* firmwareQuestion(uint8_t version) {
  if (version >= 1 && version <= 3) return "Firmware must be updated, all games will be erased. Continue?";
  if (version > kToolFirmwareVersion) return "Downgrading firmware, flash contents may be lost. Continue?";
  return nullptr;
}

bool oldSpi_writeFirmware(const uint8_t* image, int size) {
  uint32_t address = kFirmwareAddress;
  int written = 0;
  while (written < size) {
    if (written == 0 || address % kSectorSize == 0) eraseSectorBasic(address);
    int chunk = std::min(kPageSize - static_cast<int>(address % kPageSize), size - written);
    if (!oldSpi_pageProgram(chunk, address, image + written)) break;
    address += chunk;
    written += chunk;
  }
  return written == size;
}

int firmwareUpdateThread(const FirmwareBoxLink& box) {
  const uint8_t oldVersion = deviceInfo.firmwareVersion;
  const uint8_t layout = deviceInfo.layoutVersion;
  if (layout == 1) migrateBlockLayout(nullptr, true);
  // The image displaces two sectors of whatever the flash holds there.
  std::vector<uint8_t> backup(kFirmwareBackupSize);
  if (!oldSpi_read(kFirmwareBackupSize, backup.data(), kFirmwareAddress)) return finish(box, 0);
  if (!oldSpi_writeFirmware(firmwareImage(), firmwareImageSize())) return finish(box, 0);
  // A request that did not go out is left to the reconnect: a gadget that did
  // not restart comes back with its old version.
  dev_installFirmware();
  if (!reconnect() || deviceInfo.firmwareVersion != kToolFirmwareVersion) return finish(box, 0);
  initSectorMap();
  // The full command set from here on; a failed restore does not undo the update.
  flashWrite(kFirmwareAddress, backup.data(), kFirmwareBackupSize, nullptr);
  convertLibrary(oldVersion, layout);
  return finish(box, 1);
}
