// The opcode handlers of the flash chip model, one small pair per command.

#include <algorithm>

#include "gadget/flash_chip.h"

namespace gadget {
namespace {

// The address of a transfer, taken from the bytes after the opcode.
bool transferAddress(const FlashChip& chip, uint32_t& address) {
  int n = chipAddressBytes(chip);
  if (chip.received.size() < static_cast<size_t>(1 + n)) return false;
  address = 0;
  for (int i = 0; i < n; ++i) address = (address << 8) | chip.received[1 + i];
  address &= chipAddressMask(chip);
  return true;
}

bool mayModify(const FlashChip& chip) { return chip.writeEnabled && chip.protection == 0; }

// Before an erase or program changes the range: what it held, for a power
// loss in the middle.
void keepBefore(FlashChip& chip, uint32_t start, uint32_t length) {
  chip.writeStart = start;
  chip.writeBefore.assign(chip.memory.begin() + start, chip.memory.begin() + start + length);
}

void finishWrite(FlashChip& chip, uint64_t now, uint32_t busyUs) {
  chip.writeEnabled = false;
  chip.writeBegan = now;
  chip.busyUntil = now + busyUs;
}

void erase(FlashChip& chip, uint32_t start, uint32_t length) {
  std::fill(chip.memory.begin() + start, chip.memory.begin() + start + length, 0xFF);
  if (chip.changed) chip.changed(start, length);
}

// Programming clears bits only; bytes past the page end wrap to its start,
// and of more than 256 bytes only the last 256 count.
void program(FlashChip& chip, uint32_t address, const uint8_t* data, size_t count) {
  uint32_t page = address & ~0xFFu;
  uint32_t offset = address & 0xFF;
  if (count > 256) {
    offset = static_cast<uint32_t>((offset + count - 256) & 0xFF);
    data += count - 256;
    count = 256;
  }
  for (size_t i = 0; i < count; ++i) chip.memory[page + ((offset + i) & 0xFF)] &= data[i];
  if (chip.changed) chip.changed(page, 256);
}

uint8_t outIdentification(const FlashChip& chip, size_t index, uint64_t) {
  return index <= 3 ? chip.model.id[index - 1] : 0x00;
}

uint8_t outStatus(const FlashChip& chip, size_t, uint64_t now) { return chipStatus(chip, now); }

uint8_t outStatus3(const FlashChip& chip, size_t, uint64_t) {
  if (chip.model.addressRegister != AddressModeRegister::StatusRegister3) return 0xFF;
  return static_cast<uint8_t>((chip.fourByte ? 1 : 0) | (chip.fourBytePowerUp ? 2 : 0));
}

uint8_t outConfig(const FlashChip& chip, size_t index, uint64_t) {
  if (chip.model.addressRegister != AddressModeRegister::NonvolatileConfig) return 0xFF;
  return chip.config[(index - 1) % 2];
}

uint8_t outRead(const FlashChip& chip, size_t index, uint64_t) {
  size_t n = chipAddressBytes(chip);
  uint32_t address;
  if (index <= n || !transferAddress(chip, address)) return 0xFF;
  return chip.memory[(address + (index - n - 1)) & chipAddressMask(chip)];
}

void doWriteEnable(FlashChip& chip, uint64_t) { chip.writeEnabled = true; }
void doWriteDisable(FlashChip& chip, uint64_t) { chip.writeEnabled = false; }

void doWriteStatus(FlashChip& chip, uint64_t now) {
  if (!chip.writeEnabled || chip.received.size() < 2) return;
  chip.protection = chip.received[1] & 0x1C;
  finishWrite(chip, now, chip.times.statusWriteUs);
}

void doWriteConfig(FlashChip& chip, uint64_t now) {
  if (chip.model.addressRegister != AddressModeRegister::NonvolatileConfig) return;
  if (!chip.writeEnabled || chip.received.size() < 3) return;
  chip.config = {chip.received[1], chip.received[2]};
  finishWrite(chip, now, chip.times.configWriteUs);
}

// The chip with the configuration register changes its address mode only
// with the write-enable latch set, and clears the latch in doing so.
bool addressModeMayChange(FlashChip& chip) {
  if (chip.model.addressRegister != AddressModeRegister::NonvolatileConfig) return true;
  if (!chip.writeEnabled) return false;
  chip.writeEnabled = false;
  return true;
}

void doEnter4Byte(FlashChip& chip, uint64_t) {
  if (chip.model.size > (16u << 20) && addressModeMayChange(chip)) chip.fourByte = true;
}

void doExit4Byte(FlashChip& chip, uint64_t) {
  if (addressModeMayChange(chip)) chip.fourByte = false;
}

void doProgram(FlashChip& chip, uint64_t now) {
  uint32_t address;
  size_t start = 1 + chipAddressBytes(chip);
  if (!mayModify(chip) || !transferAddress(chip, address) || chip.received.size() <= start) return;
  keepBefore(chip, address & ~0xFFu, 256);
  program(chip, address, chip.received.data() + start, chip.received.size() - start);
  finishWrite(chip, now, chip.times.pageProgramUs);
}

void doPageWrite(FlashChip& chip, uint64_t now) {
  uint32_t address;
  size_t start = 1 + chipAddressBytes(chip);
  if (!chip.model.pageErasable || !mayModify(chip) || !transferAddress(chip, address) ||
      chip.received.size() <= start)
    return;
  keepBefore(chip, address & ~0xFFu, 256);
  erase(chip, address & ~0xFFu, 256);
  program(chip, address, chip.received.data() + start, chip.received.size() - start);
  finishWrite(chip, now, chip.times.pageWriteUs);
}

void doEraseOf(FlashChip& chip, uint64_t now, uint32_t length, uint32_t busyUs) {
  uint32_t address;
  if (!mayModify(chip) || !transferAddress(chip, address)) return;
  keepBefore(chip, address & ~(length - 1), std::min(length, chip.model.size));
  erase(chip, address & ~(length - 1), std::min(length, chip.model.size));
  finishWrite(chip, now, busyUs);
}

void doSectorErase(FlashChip& chip, uint64_t now) {
  doEraseOf(chip, now, 4096, chip.times.sectorEraseUs);
}

void doBlockErase(FlashChip& chip, uint64_t now) {
  doEraseOf(chip, now, 65536, chip.times.blockEraseUs);
}

const OpcodeHandler handlers[] = {
    {0x9F, outIdentification, nullptr, false},
    {0x05, outStatus, nullptr, true},
    {0x15, outStatus3, nullptr, true},
    {0xB5, outConfig, nullptr, false},
    {0x03, outRead, nullptr, false},
    {0x06, nullptr, doWriteEnable, false},
    {0x04, nullptr, doWriteDisable, false},
    {0x01, nullptr, doWriteStatus, false},
    {0xB1, nullptr, doWriteConfig, false},
    {0xB7, nullptr, doEnter4Byte, false},
    {0xE9, nullptr, doExit4Byte, false},
    {0x02, nullptr, doProgram, false},
    {0x0A, nullptr, doPageWrite, false},
    {0x20, nullptr, doSectorErase, false},
    {0xD8, nullptr, doBlockErase, false},
};

}  // namespace

const OpcodeHandler* findOpcode(uint8_t opcode) {
  for (const OpcodeHandler& h : handlers)
    if (h.opcode == opcode) return &h;
  return nullptr;
}

}  // namespace gadget
