#include "device/connection.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "core/log.h"
#include "core/port.h"
#include "core/text.h"
#include "device/flash.h"
#include "device/flash_chips.h"
#include "device/gadget_lock.h"
#include "device/transport.h"
#include "hid/hid.h"

DeviceInfo deviceInfo;

namespace {

// Why the last open failed, for the front-end's message.
std::mutex openErrorMutex;
std::string openError;

void setOpenError(const std::string& text) {
  std::lock_guard<std::mutex> guard(openErrorMutex);
  openError = text;
}

// The first entry with the gadget's IDs and exactly its product string; only
// that one is tried.
const HidEntry* findGadget(const HidEntry* list, const std::string& serial) {
  for (const HidEntry* e = list; e; e = e->next) {
    if (e->vendorId == kGadgetVendorId && e->productId == kGadgetProductId &&
        e->hasProductString && e->productString == kGadgetProduct &&
        (serial.empty() || cutToUtf16Units(e->serialNumber, 31) == serial))
      return e;
  }
  return nullptr;
}

// A program that ended in the middle of a command leaves the chip selected;
// the chip carries the command out when it is next deselected (the first
// select of this program) and answers nothing else until it is done. The
// status read deselects it and, when busy, waits for it.
void settleChip() {
  uint8_t status = 0xFF;
  if (!oldSpi_readReg(0x05, &status, 1) || status == 0xFF || (status & 1) == 0) return;
  trace("The flash is finishing an earlier command\n");
  oldSpi_waitReady(kBlockEraseLimitMs);
}

uint32_t readIdentification() {
  const uint8_t opcode = 0x9F;
  uint8_t id[3] = {};
  if (!dev_spiWrite(1, &opcode, true, true) || !dev_spiRead(id, 3, false)) return 0;
  return id[0] | (id[1] << 8) | (id[2] << 16);
}

void applyGeometry(uint32_t id) {
  const FlashChipRules rules = flashChipRules(id);
  deviceInfo.fourByteAddress = rules.fourByteAddress;
  deviceInfo.flashSize = rules.flashSize;
  deviceInfo.capacitySectors = rules.capacitySectors;
  deviceInfo.pageErasable = rules.pageErasable;
  deviceInfo.firstUsable = rules.firstUsable;
}

void queryBoardRevision() {
  deviceInfo.pcbVersion = 0;
  if (deviceInfo.firmwareVersion < 16) return;
  int state = emuReadState();
  if (state >= 0) deviceInfo.pcbVersion = (state & 0x80) ? 2 : 1;
}

bool setUpMicron() {
  trace("micron 256M\n");
  uint8_t nvcr[2];
  if (!oldSpi_readReg(0xB5, nvcr, 2)) return false;
  if (nvcr[0] & 1) {
    nvcr[0] &= ~1;
    if (!oldSpi_writeEnable()) return false;
    trace("set 4B default\n");
    const uint8_t write[3] = {0xB1, nvcr[0], nvcr[1]};
    if (!dev_spiWrite(3, write, true, false) || !oldSpi_waitReady(3300)) return false;
  }
  const uint8_t enter4Byte = 0xB7;
  return oldSpi_writeEnable() && dev_spiWrite(1, &enter4Byte, true, false);
}

bool checkWinbond() {
  trace("winbond 256M\n");
  uint8_t status3 = 0;
  if (!oldSpi_readReg(0x15, &status3, 1)) return false;
  if ((status3 & 3) == 3) return true;
  trace("redo mfgtest");
  return false;
}

}  // namespace

bool oldSpi_init(uint32_t identification) {
  if (deviceInfo.flashSize == 0) return false;
  uint8_t status = 0;
  if (!oldSpi_readReg(0x05, &status, 1)) return false;
  if (status & 0x1C) {
    trace("unWriteProtect\n");
    const uint8_t clear[2] = {0x01, 0x00};
    if (!oldSpi_writeEnable() || !dev_spiWrite(2, clear, true, false) || !oldSpi_waitReady(50))
      return false;
  }
  switch (flashChipRules(identification).setUp) {
    case FourByteSetUp::None:
      return true;
    case FourByteSetUp::NonvolatileConfig:
      return setUpMicron();
    case FourByteSetUp::StatusRegister3:
      return checkWinbond();
    case FourByteSetUp::Unknown:
      break;
  }
  trace("oldSpi_init(): flash type=??\n");
  return false;
}

bool dev_open(const Port& port) { return dev_openSerial("", port); }

bool dev_openSerial(const std::string& serial, const Port& port) {
  char title[64];
  snprintf(title, sizeof title, "Lorikeet (not connected)");
  dev_close();
  HidEntry* list = hidEnumerate(kGadgetVendorId, kGadgetProductId);
  const HidEntry* entry = findGadget(list, serial);
  setOpenError("Device not found.");
  // Another program working on this gadget keeps it: nothing is sent to it.
  if (entry && !lockGadget(cutToUtf16Units(entry->serialNumber, 31))) {
    trace("%s\n", lockError());
    setOpenError(lockError());
    entry = nullptr;
  }
  if (entry) deviceInfo.hidDevice = hidOpenPath(entry->path.c_str());
  if (deviceInfo.hidDevice) {
    deviceInfo.serialNumber = cutToUtf16Units(entry->serialNumber, 31);
    deviceInfo.firmwareVersion = entry->releaseNumber & 0xFF;
    deviceInfo.layoutVersion = entry->releaseNumber >> 8;
    settleChip();
    uint32_t id = readIdentification();
    deviceInfo.flashId = id;
    applyGeometry(id);
    queryBoardRevision();
    if (!oldSpi_init(id)) {
      trace("spi init failed\n");
      deviceInfo.flashSize = 0;
    }
    snprintf(title, sizeof title, "Lorikeet (%dM)", deviceInfo.flashSize / 131072);
    trace("Opened %s (%04X:%04X:%04X:%s:%X:%dM:PCBv%d:FWv%d)\n", entry->productString.c_str(),
          entry->vendorId, entry->productId, entry->releaseNumber,
          deviceInfo.serialNumber.c_str(), id, deviceInfo.flashSize / 131072,
          deviceInfo.pcbVersion, deviceInfo.firmwareVersion);
    if (deviceInfo.flashSize == 0) {
      trace("Flash read failed.\n");
      dev_close();
    } else if (deviceInfo.firmwareVersion == 0) {
      dev_close();
    }
  } else {
    trace("Device not found.\n");
  }
  hidFreeEnumeration(list);
  portTell(port, Title{title});
  return deviceInfo.hidDevice != nullptr;
}

std::string dev_openError() {
  std::lock_guard<std::mutex> guard(openErrorMutex);
  return openError;
}

void dev_close() {
  deviceInfo.flashSize = 0;
  deviceInfo.capacitySectors = 0;
  deviceInfo.firmwareVersion = 0;
  deviceInfo.layoutVersion = 0;
  if (deviceInfo.hidDevice) hidClose(deviceInfo.hidDevice);
  deviceInfo.hidDevice = nullptr;
}

void resetConnection() {
  dev_close();
  deviceInfo = DeviceInfo{};
}
