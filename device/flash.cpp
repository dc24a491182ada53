#include "device/flash.h"

#include <algorithm>
#include <cstring>

#include "core/clock.h"
#include "core/log.h"
#include "device/request_retry.h"
#include "device/transport.h"

namespace {
// One run of status reads until the chip is ready or the limit from start
// has passed; false when a request failed.
bool pollStatus(Connection& connection, uint32_t start, uint32_t limitMs, bool& ready) {
  const uint8_t readStatus = 0x05;
  if (!dev_spiCommand(connection, &readStatus, 1, 1)) return false;
  uint8_t status = 0;
  do {
    if (!dev_spiRead(connection, &status, 1, true)) return false;  // the transfer stays open
  } while ((status & 1) && tickCount() - start < limitMs);
  if (!dev_spiClose(connection)) return false;
  ready = (status & 1) == 0;
  return true;
}
}  // namespace

// Reading the status changes nothing: a refused read starts the polling
// over, within the same limit. A wait given up on a refusal would leave the
// chip busy under the next command, which it ignores, and a read then
// returns no data at all.
bool waitReady(Connection& connection, uint32_t limitMs) {
  const uint32_t start = tickCount();
  bool ready = false;
  return retried([&] { return pollStatus(connection, start, limitMs, ready); }) && ready;
}

namespace {
bool readOnce(Connection& connection, uint8_t* destination, uint32_t address, int count) {
  uint8_t command[5] = {0x03};
  int length = 1 + putFlashAddress(connection, command, address);
  if (!dev_spiCommand(connection, command, length, std::min(count, 255))) return false;
  while (count > 0) {
    if (!dev_spiRead(connection, destination, std::min(count, 255), count > 255)) return false;
    count -= 255;
    destination += 255;
  }
  return true;
}
}  // namespace

// A read changes nothing on the gadget: a refused one is read again.
bool flashRead(Connection& connection, uint8_t* destination, uint32_t address, int count) {
  return retried([&] { return readOnce(connection, destination, address, count); });
}

bool sectorErase(Connection& connection, uint32_t address) {
  return dev_erase(connection, address / 4096, 0x20) && waitReady(connection, kSectorEraseLimitMs);
}

bool blockErase(Connection& connection, uint32_t address) {
  return dev_erase(connection, address / 4096, 0xD8) && waitReady(connection, kBlockEraseLimitMs);
}

namespace {
bool sendPage(Connection& connection, uint8_t opcode, uint32_t address, const uint8_t* data) {
  uint8_t record[261] = {opcode};
  int n = putFlashAddress(connection, record, address);
  std::memcpy(record + 1 + n, data, 256);
  return dev_spiPage(connection, record);
}
}  // namespace

bool pageProgram(Connection& connection, uint32_t address, const uint8_t* data) {
  if (address % 256 != 0) {
    trace("unaligned pageProgram.\n");
    return false;
  }
  // An erased page already holds all 0xFF.
  if (std::all_of(data, data + 256, [](uint8_t b) { return b == 0xFF; })) return true;
  return sendPage(connection, 0x02, address, data);
}

bool pageWrite(Connection& connection, uint32_t address, const uint8_t* data) {
  if (address % 256 != 0) {
    trace("unaligned pageWrite.\n");
    return false;
  }
  return sendPage(connection, 0x0A, address, data) && waitReady(connection, kPageLimitMs);
}

bool flashWrite(Connection& connection, uint32_t address, const uint8_t* source, int count, const ProgressSpan* span) {
  int offset = 0;
  while (offset < count) {
    if (offset == 0 || address % 4096 == 0) {
      if (!dev_erase(connection, address / 4096, 0x20) || !waitReady(connection, kSectorEraseLimitMs)) break;
    }
    if (!pageProgram(connection, address, source + offset)) break;
    reportProgress(span, static_cast<float>(offset) / count);
    offset += 256;
    address += 256;
  }
  bool ready = waitReady(connection, kPageLimitMs);
  return ready && offset >= count;
}
