#include "device/connection.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/port.h"
#include "core/text.h"
#include "device/flash.h"
#include "device/flash_chips.h"
#include "device/gadget_lock.h"
#include "device/transport.h"
#include "hid/hid.h"

namespace {

void setOpenError(Connection& connection, const std::string& text) {
  std::lock_guard<std::mutex> guard(connection.openErrorLock);
  connection.openError = text;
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
void settleChip(Connection& connection) {
  uint8_t status = 0xFF;
  if (!oldSpi_readReg(connection, 0x05, &status, 1) || status == 0xFF || (status & 1) == 0) return;
  trace("The flash is finishing an earlier command\n");
  oldSpi_waitReady(connection, kBlockEraseLimitMs);
}

uint32_t readIdentification(Connection& connection) {
  const uint8_t opcode = 0x9F;
  uint8_t id[3] = {};
  if (!dev_spiWrite(connection, 1, &opcode, true, true) || !dev_spiRead(connection, id, 3, false)) return 0;
  return id[0] | (id[1] << 8) | (id[2] << 16);
}

void applyGeometry(Connection& connection, uint32_t id) {
  const FlashChipRules rules = flashChipRules(id);
  connection.info.fourByteAddress = rules.fourByteAddress;
  connection.info.flashSize = rules.flashSize;
  connection.info.capacitySectors = rules.capacitySectors;
  connection.info.pageErasable = rules.pageErasable;
  connection.info.firstUsable = rules.firstUsable;
}

void queryBoardRevision(Connection& connection) {
  connection.info.pcbVersion = 0;
  if (connection.info.firmwareVersion < 16) return;
  int state = emuReadState(connection);
  if (state >= 0) connection.info.pcbVersion = (state & 0x80) ? 2 : 1;
}

bool setUpMicron(Connection& connection) {
  trace("micron 256M\n");
  uint8_t nvcr[2];
  if (!oldSpi_readReg(connection, 0xB5, nvcr, 2)) return false;
  if (nvcr[0] & 1) {
    nvcr[0] &= ~1;
    if (!oldSpi_writeEnable(connection)) return false;
    trace("set 4B default\n");
    const uint8_t write[3] = {0xB1, nvcr[0], nvcr[1]};
    if (!dev_spiWrite(connection, 3, write, true, false) || !oldSpi_waitReady(connection, 3300)) return false;
  }
  const uint8_t enter4Byte = 0xB7;
  return oldSpi_writeEnable(connection) && dev_spiWrite(connection, 1, &enter4Byte, true, false);
}

bool checkWinbond(Connection& connection) {
  trace("winbond 256M\n");
  uint8_t status3 = 0;
  if (!oldSpi_readReg(connection, 0x15, &status3, 1)) return false;
  if ((status3 & 3) == 3) return true;
  trace("redo mfgtest");
  return false;
}

}  // namespace

bool oldSpi_init(Connection& connection, uint32_t identification) {
  if (connection.info.flashSize == 0) return false;
  uint8_t status = 0;
  if (!oldSpi_readReg(connection, 0x05, &status, 1)) return false;
  if (status & 0x1C) {
    trace("unWriteProtect\n");
    const uint8_t clear[2] = {0x01, 0x00};
    if (!oldSpi_writeEnable(connection) || !dev_spiWrite(connection, 2, clear, true, false) ||
        !oldSpi_waitReady(connection, 50))
      return false;
  }
  switch (flashChipRules(identification).setUp) {
    case FourByteSetUp::None:
      return true;
    case FourByteSetUp::NonvolatileConfig:
      return setUpMicron(connection);
    case FourByteSetUp::StatusRegister3:
      return checkWinbond(connection);
    case FourByteSetUp::Unknown:
      break;
  }
  trace("oldSpi_init(): flash type=??\n");
  return false;
}

bool dev_open(Connection& connection, const Port& port) { return dev_openSerial(connection, "", port); }

bool dev_openSerial(Connection& connection, const std::string& serial, const Port& port) {
  char title[64];
  snprintf(title, sizeof title, "Lorikeet (not connected)");
  dev_close(connection);
  HidEntry* list = hidEnumerate(kGadgetVendorId, kGadgetProductId);
  const HidEntry* entry = findGadget(list, serial);
  setOpenError(connection, "Device not found.");
  // Another program working on this gadget keeps it: nothing is sent to it.
  if (entry && !lockGadget(cutToUtf16Units(entry->serialNumber, 31))) {
    trace("%s\n", lockError());
    setOpenError(connection, lockError());
    entry = nullptr;
  }
  if (entry) connection.info.hidDevice = hidOpenPath(entry->path.c_str());
  if (connection.info.hidDevice) {
    connection.info.serialNumber = cutToUtf16Units(entry->serialNumber, 31);
    connection.info.firmwareVersion = entry->releaseNumber & 0xFF;
    connection.info.layoutVersion = entry->releaseNumber >> 8;
    settleChip(connection);
    uint32_t id = readIdentification(connection);
    connection.info.flashId = id;
    applyGeometry(connection, id);
    queryBoardRevision(connection);
    if (!oldSpi_init(connection, id)) {
      trace("spi init failed\n");
      connection.info.flashSize = 0;
    }
    snprintf(title, sizeof title, "Lorikeet (%dM)", connection.info.flashSize / 131072);
    trace("Opened %s (%04X:%04X:%04X:%s:%X:%dM:PCBv%d:FWv%d)\n", entry->productString.c_str(),
          entry->vendorId, entry->productId, entry->releaseNumber,
          connection.info.serialNumber.c_str(), id, connection.info.flashSize / 131072,
          connection.info.pcbVersion, connection.info.firmwareVersion);
    if (connection.info.flashSize == 0) {
      trace("Flash read failed.\n");
      dev_close(connection);
    } else if (connection.info.firmwareVersion == 0) {
      dev_close(connection);
    }
  } else {
    trace("Device not found.\n");
  }
  hidFreeEnumeration(list);
  portTell(port, Title{title});
  return connection.info.hidDevice != nullptr;
}

std::string dev_openError(const Connection& connection) {
  std::lock_guard<std::mutex> guard(connection.openErrorLock);
  return connection.openError;
}

void dev_close(Connection& connection) {
  connection.info.flashSize = 0;
  connection.info.capacitySectors = 0;
  connection.info.firmwareVersion = 0;
  connection.info.layoutVersion = 0;
  if (connection.info.hidDevice) hidClose(connection.info.hidDevice);
  connection.info.hidDevice = nullptr;
}

bool closeWhenUnheld(const ConnectionRef& connection, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (connection.use_count() > 1) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  dev_close(*connection);
  return true;
}

void resetConnection(Connection& connection) {
  dev_close(connection);
  connection.info = DeviceInfo{};
  setOpenError(connection, "");
}
