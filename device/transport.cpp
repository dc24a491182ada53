#include "device/transport.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/log.h"
#include "device/connection.h"
#include "hid/hid.h"

namespace {

// One buffer for every exchange; bytes past a request's payload keep what an
// earlier exchange left, which the gadget ignores.
uint8_t report[kReportBufferSize];

bool sendFeature(int length) {
  return hidSendFeatureReport(deviceInfo.hidDevice, report, length) >= 0;
}

int getFeature(uint8_t id, int length) {
  report[0] = id;
  return hidGetFeatureReport(deviceInfo.hidDevice, report, length);
}

int writeOutput() { return hidWrite(deviceInfo.hidDevice, report, kOutputReportLength); }

}  // namespace

int putFlashAddress(uint8_t* record, uint32_t address) {
  int n = deviceInfo.fourByteAddress ? 4 : 3;
  for (int i = 0; i < n; ++i) record[1 + i] = static_cast<uint8_t>(address >> (8 * (n - 1 - i)));
  return n;
}

bool dev_spiRead(uint8_t* destination, int count, bool more) {
  if (count < 0 || count > kReportBufferSize - 1) {
    trace("Read too big.\n");
    return false;
  }
  if (getFeature(more ? 0x01 : 0x02, 256) < 0) return false;
  std::memcpy(destination, report + 1, count);
  return true;
}

bool dev_spiWrite(int count, const uint8_t* data, bool select, bool hold) {
  if (count > 60 || count < 0) {
    trace("Write too big.\n");
    return false;
  }
  report[0] = 0x03;
  report[1] = static_cast<uint8_t>(count);
  report[2] = select ? 1 : 0;
  report[3] = hold ? 1 : 0;
  if (count) std::memcpy(report + 4, data, count);
  return sendFeature(count + 4);
}

bool dev_spiCommand(const uint8_t* command, int count, int firstRead) {
  if (count > 5 || count < 0) {
    trace("Write too big.\n");
    return false;
  }
  report[0] = 0x04;
  report[1] = static_cast<uint8_t>(count);
  report[2] = static_cast<uint8_t>(std::clamp(firstRead, 0, 255));
  report[3] = 3;
  if (count) std::memcpy(report + 4, command, count);
  return sendFeature(count + 4);
}

bool dev_spiClose() {
  report[0] = 0x04;
  report[1] = report[2] = report[3] = 0;
  return sendFeature(4);
}

bool dev_spiPage(const uint8_t* record) {
  report[0] = 0x05;
  std::memcpy(report + 1, record, 261);
  return sendFeature(262);
}

bool dev_erase(int sector, uint8_t opcode) {
  report[0] = 0x06;
  report[1] = static_cast<uint8_t>(sector);
  report[2] = static_cast<uint8_t>(sector >> 8);
  report[3] = opcode;
  return sendFeature(4);
}

bool dev_ramUpload(const uint8_t* data, int count) {
  report[0] = 0x07;
  report[1] = 0;
  report[2] = static_cast<uint8_t>(count);
  report[3] = static_cast<uint8_t>(count >> 8);
  if (!sendFeature(4)) return false;
  if (!data || count == 0) return true;
  int even = count + (count & 1);  // the caller's buffer covers the padding byte
  for (int offset = 0; offset < even; offset += 60) {
    int n = std::min(even - offset, 60);
    report[0] = 0x07;
    report[1] = static_cast<uint8_t>(n);
    report[2] = static_cast<uint8_t>(offset);
    report[3] = static_cast<uint8_t>(offset >> 8);
    std::memcpy(report + 4, data + offset, n);
    if (!sendFeature(n + 4)) return false;
  }
  return true;
}

namespace {
// The gadget lists big-endian numbers; the host takes the data bytes in
// reverse order, which yields them as host numbers, last first. A get that
// fails gives -1, never an empty list: the scan must not take a gadget it
// could not ask for a library without games, whose sectors Apply would reuse.
int fetchHeaderPart(uint8_t id, uint16_t* output) {
  int r = getFeature(id, kReportBufferSize);
  if (r < 1) return -1;
  if (r == 1) return 0;
  r = std::min(r, kReportBufferSize);
  int dataBytes = r - 1;
  uint8_t reversed[kReportBufferSize];
  for (int k = 0; k < dataBytes; ++k) reversed[k] = report[1 + dataBytes - 1 - k];
  int entries = r / 2;
  for (int e = 0; e < entries; ++e) {
    uint8_t low = 2 * e < dataBytes ? reversed[2 * e] : 0;
    uint8_t high = 2 * e + 1 < dataBytes ? reversed[2 * e + 1] : 0;
    output[e] = static_cast<uint16_t>(low | (high << 8));
  }
  return entries;
}
}  // namespace

int dev_headerList(uint16_t* output) {
  int e1 = fetchHeaderPart(0x08, output);
  if (e1 < 0) return -1;
  int e2 = 0;
  if (deviceInfo.flashSize > 16777216) e2 = fetchHeaderPart(0x09, output + e1);
  if (e2 < 0) return -1;
  return e1 + e2;
}

bool dev_driveStart(bool write) {
  report[0] = 0x10;
  report[1] = write ? 1 : 0;
  return sendFeature(2);
}

int dev_readChunk(uint8_t* destination) {
  int r = getFeature(0x11, 256);
  if (r < 2) {
    logMessage("HIDAPI error (%s)\n", hidError(deviceInfo.hidDevice));
    return -1;
  }
  if (r == 2) return 0;
  int n = std::min(r, 256) - 2;
  std::memcpy(destination, report + 2, n);
  return n;
}

bool dev_writeChunk(const uint8_t* data) {
  report[0] = 0x12;
  std::memcpy(report + 1, data, 255);
  return writeOutput() > 0;
}

bool dev_setInserted(bool inserted) {
  report[0] = 0x20;
  report[1] = inserted ? 1 : 0;
  return sendFeature(2);
}

int emuReadState() {
  int r = getFeature(0x21, 64);
  if (r < 2) return -1;
  return report[1];
}

bool dev_emuSend(const uint8_t* data) {
  report[0] = 0x22;
  std::memcpy(report + 1, data, 256);
  return writeOutput() == kOutputReportLength;
}

bool dev_emuDirtyMap(uint8_t* destination) {
  if (getFeature(0x23, 64) != 33) return false;
  std::memcpy(destination, report + 1, 32);
  return true;
}

bool dev_installFirmware() {
  report[0] = 0xF1;
  return sendFeature(1);
}

bool oldSpi_readReg(uint8_t opcode, uint8_t* destination, int count) {
  if (!dev_spiWrite(1, &opcode, true, true)) return false;
  if (count > 63) {
    trace("Read too big.\n");
    return false;
  }
  return dev_spiRead(destination, count, false);
}

bool oldSpi_writeEnable() {
  const uint8_t opcode = 0x06;
  return dev_spiWrite(1, &opcode, true, false);
}

bool oldSpi_waitReady(uint32_t limitMs) {
  const uint8_t opcode = 0x05;
  if (!dev_spiWrite(1, &opcode, true, true)) return false;
  uint32_t start = tickCount();
  uint8_t status = 0;
  do {
    if (!dev_spiRead(&status, 1, true)) return false;
  } while ((status & 1) && tickCount() - start < limitMs);
  if (!dev_spiWrite(0, nullptr, false, false)) return false;
  return (status & 1) == 0;
}

bool oldSpi_read(int count, uint8_t* destination, uint32_t address) {
  uint8_t command[5] = {0x03};
  int n = putFlashAddress(command, address);
  if (!dev_spiWrite(1 + n, command, true, true)) return false;
  while (count > 0) {
    if (!dev_spiRead(destination, std::min(count, 63), count > 63)) return false;
    count -= 63;
    destination += 63;
  }
  return true;
}

bool oldSpi_pageProgram(int count, uint32_t address, const uint8_t* data) {
  if (static_cast<int>(address % 256) + count > 256) {
    trace("pageProgram overflow.\n");
    return false;
  }
  if (!oldSpi_writeEnable()) return false;
  uint8_t command[5 + 256] = {0x02};
  int length = 1 + putFlashAddress(command, address);
  std::memcpy(command + length, data, count);
  length += count;
  for (int sent = 0; sent < length; sent += 60) {
    int piece = std::min(length - sent, 60);
    if (!dev_spiWrite(piece, command + sent, sent == 0, sent + piece < length)) return false;
  }
  return oldSpi_waitReady(50);
}
