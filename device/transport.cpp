#include "device/transport.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/log.h"
#include "device/connection.h"
#include "device/request_retry.h"
#include "hid/hid.h"

namespace {

bool sendFeature(Connection& connection, int length) {
  return hidSendFeatureReport(connection.info.hidDevice, connection.report, length) >= 0;
}

int getFeature(Connection& connection, uint8_t id, int length) {
  connection.report[0] = id;
  return hidGetFeatureReport(connection.info.hidDevice, connection.report, length);
}

int writeOutput(Connection& connection) {
  return hidWrite(connection.info.hidDevice, connection.report, kOutputReportLength);
}

}  // namespace

int putFlashAddress(const Connection& connection, uint8_t* record, uint32_t address) {
  int n = connection.info.fourByteAddress ? 4 : 3;
  for (int i = 0; i < n; ++i) record[1 + i] = static_cast<uint8_t>(address >> (8 * (n - 1 - i)));
  return n;
}

bool dev_spiRead(Connection& connection, uint8_t* destination, int count, bool more) {
  if (count < 0 || count > kReportBufferSize - 1) {
    trace("Read too big.\n");
    return false;
  }
  if (getFeature(connection, more ? 0x01 : 0x02, 256) < 0) return false;
  std::memcpy(destination, connection.report + 1, count);
  return true;
}

bool dev_spiWrite(Connection& connection, int count, const uint8_t* data, bool select, bool hold) {
  if (count > 60 || count < 0) {
    trace("Write too big.\n");
    return false;
  }
  connection.report[0] = 0x03;
  connection.report[1] = static_cast<uint8_t>(count);
  connection.report[2] = select ? 1 : 0;
  connection.report[3] = hold ? 1 : 0;
  if (count) std::memcpy(connection.report + 4, data, count);
  return sendFeature(connection, count + 4);
}

bool dev_spiCommand(Connection& connection, const uint8_t* command, int count, int firstRead) {
  if (count > 5 || count < 0) {
    trace("Write too big.\n");
    return false;
  }
  connection.report[0] = 0x04;
  connection.report[1] = static_cast<uint8_t>(count);
  connection.report[2] = static_cast<uint8_t>(std::clamp(firstRead, 0, 255));
  connection.report[3] = 3;
  if (count) std::memcpy(connection.report + 4, command, count);
  return sendFeature(connection, count + 4);
}

bool dev_spiClose(Connection& connection) {
  connection.report[0] = 0x04;
  connection.report[1] = connection.report[2] = connection.report[3] = 0;
  return sendFeature(connection, 4);
}

bool dev_spiPage(Connection& connection, const uint8_t* record) {
  connection.report[0] = 0x05;
  std::memcpy(connection.report + 1, record, 261);
  return sendFeature(connection, 262);
}

bool dev_erase(Connection& connection, int sector, uint8_t opcode) {
  connection.report[0] = 0x06;
  connection.report[1] = static_cast<uint8_t>(sector);
  connection.report[2] = static_cast<uint8_t>(sector >> 8);
  connection.report[3] = opcode;
  return sendFeature(connection, 4);
}

bool dev_ramUpload(Connection& connection, const uint8_t* data, int count) {
  connection.report[0] = 0x07;
  connection.report[1] = 0;
  connection.report[2] = static_cast<uint8_t>(count);
  connection.report[3] = static_cast<uint8_t>(count >> 8);
  if (!sendFeature(connection, 4)) return false;
  if (!data || count == 0) return true;
  int even = count + (count & 1);  // the caller's buffer covers the padding byte
  for (int offset = 0; offset < even; offset += 60) {
    int n = std::min(even - offset, 60);
    connection.report[0] = 0x07;
    connection.report[1] = static_cast<uint8_t>(n);
    connection.report[2] = static_cast<uint8_t>(offset);
    connection.report[3] = static_cast<uint8_t>(offset >> 8);
    std::memcpy(connection.report + 4, data + offset, n);
    if (!sendFeature(connection, n + 4)) return false;
  }
  return true;
}

namespace {
// The gadget lists big-endian numbers; the host takes the data bytes in
// reverse order, which yields them as host numbers, last first. A get that
// fails gives -1, never an empty list: the scan must not take a gadget it
// could not ask for a library without games, whose sectors Apply would reuse.
int fetchHeaderPart(Connection& connection, uint8_t id, uint16_t* output) {
  int r = getFeature(connection, id, kReportBufferSize);
  if (r < 1) return -1;
  if (r == 1) return 0;
  r = std::min(r, kReportBufferSize);
  int dataBytes = r - 1;
  uint8_t reversed[kReportBufferSize];
  for (int k = 0; k < dataBytes; ++k) reversed[k] = connection.report[1 + dataBytes - 1 - k];
  int entries = r / 2;
  for (int e = 0; e < entries; ++e) {
    uint8_t low = 2 * e < dataBytes ? reversed[2 * e] : 0;
    uint8_t high = 2 * e + 1 < dataBytes ? reversed[2 * e + 1] : 0;
    output[e] = static_cast<uint16_t>(low | (high << 8));
  }
  return entries;
}

int headerListOnce(Connection& connection, uint16_t* output) {
  int e1 = fetchHeaderPart(connection, 0x08, output);
  if (e1 < 0) return -1;
  int e2 = 0;
  if (connection.info.flashSize > 16777216) e2 = fetchHeaderPart(connection, 0x09, output + e1);
  if (e2 < 0) return -1;
  return e1 + e2;
}
}  // namespace

// The list changes nothing on the gadget: a refused one is asked for again.
int dev_headerList(Connection& connection, uint16_t* output) {
  int entries = -1;
  retried([&] {
    entries = headerListOnce(connection, output);
    return entries >= 0;
  });
  return entries;
}

bool dev_driveStart(Connection& connection, bool write) {
  connection.report[0] = 0x10;
  connection.report[1] = write ? 1 : 0;
  return sendFeature(connection, 2);
}

int dev_readChunk(Connection& connection, uint8_t* destination) {
  int r = getFeature(connection, 0x11, 256);
  if (r < 2) {
    logMessage("HIDAPI error (%s)\n", hidError(connection.info.hidDevice));
    return -1;
  }
  if (r == 2) return 0;
  int n = std::min(r, 256) - 2;
  std::memcpy(destination, connection.report + 2, n);
  return n;
}

bool dev_writeChunk(Connection& connection, const uint8_t* data) {
  connection.report[0] = 0x12;
  std::memcpy(connection.report + 1, data, 255);
  return writeOutput(connection) > 0;
}

bool dev_setInserted(Connection& connection, bool inserted) {
  connection.report[0] = 0x20;
  connection.report[1] = inserted ? 1 : 0;
  return sendFeature(connection, 2);
}

int emuReadState(Connection& connection) {
  int r = getFeature(connection, 0x21, 64);
  if (r < 2) return -1;
  return connection.report[1];
}

bool dev_emuSend(Connection& connection, const uint8_t* data) {
  connection.report[0] = 0x22;
  std::memcpy(connection.report + 1, data, 256);
  return writeOutput(connection) == kOutputReportLength;
}

bool dev_emuDirtyMap(Connection& connection, uint8_t* destination) {
  if (getFeature(connection, 0x23, 64) != 33) return false;
  std::memcpy(destination, connection.report + 1, 32);
  return true;
}

bool dev_installFirmware(Connection& connection) {
  connection.report[0] = 0xF1;
  return sendFeature(connection, 1);
}

bool oldSpi_readReg(Connection& connection, uint8_t opcode, uint8_t* destination, int count) {
  if (!dev_spiWrite(connection, 1, &opcode, true, true)) return false;
  if (count > 63) {
    trace("Read too big.\n");
    return false;
  }
  return dev_spiRead(connection, destination, count, false);
}

bool oldSpi_writeEnable(Connection& connection) {
  const uint8_t opcode = 0x06;
  return dev_spiWrite(connection, 1, &opcode, true, false);
}

namespace {
bool pollOldStatus(Connection& connection, uint32_t start, uint32_t limitMs, bool& ready) {
  const uint8_t opcode = 0x05;
  if (!dev_spiWrite(connection, 1, &opcode, true, true)) return false;
  uint8_t status = 0;
  do {
    if (!dev_spiRead(connection, &status, 1, true)) return false;
  } while ((status & 1) && tickCount() - start < limitMs);
  if (!dev_spiWrite(connection, 0, nullptr, false, false)) return false;
  ready = (status & 1) == 0;
  return true;
}
}  // namespace

// As waitReady: a refused status read starts the polling over.
bool oldSpi_waitReady(Connection& connection, uint32_t limitMs) {
  const uint32_t start = tickCount();
  bool ready = false;
  return retried([&] { return pollOldStatus(connection, start, limitMs, ready); }) && ready;
}

bool oldSpi_read(Connection& connection, int count, uint8_t* destination, uint32_t address) {
  uint8_t command[5] = {0x03};
  int n = putFlashAddress(connection, command, address);
  if (!dev_spiWrite(connection, 1 + n, command, true, true)) return false;
  while (count > 0) {
    if (!dev_spiRead(connection, destination, std::min(count, 63), count > 63)) return false;
    count -= 63;
    destination += 63;
  }
  return true;
}

bool oldSpi_pageProgram(Connection& connection, int count, uint32_t address, const uint8_t* data) {
  if (static_cast<int>(address % 256) + count > 256) {
    trace("pageProgram overflow.\n");
    return false;
  }
  if (!oldSpi_writeEnable(connection)) return false;
  uint8_t command[5 + 256] = {0x02};
  int length = 1 + putFlashAddress(connection, command, address);
  std::memcpy(command + length, data, count);
  length += count;
  for (int sent = 0; sent < length; sent += 60) {
    int piece = std::min(length - sent, 60);
    if (!dev_spiWrite(connection, piece, command + sent, sent == 0, sent + piece < length)) return false;
  }
  return oldSpi_waitReady(connection, 50);
}
