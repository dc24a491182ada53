#include "gadget/flash_chip.h"

namespace gadget {

ChipModel chip16MB() { return {"16 MB", {0xEF, 0x40, 0x18}, 16u << 20, AddressModeRegister::None, false}; }
ChipModel chip32MBStatus3() {
  return {"32 MB (status register 3)", {0xEF, 0x40, 0x19}, 32u << 20,
          AddressModeRegister::StatusRegister3, false};
}
ChipModel chip32MBConfig() {
  return {"32 MB (configuration register)", {0x20, 0xBA, 0x19}, 32u << 20,
          AddressModeRegister::NonvolatileConfig, false};
}
ChipModel chipPageErasable() {
  return {"2 MB page-erasable", {0x1F, 0x80, 0x15}, 2u << 20, AddressModeRegister::None, true};
}

ChipModel chipWithId(uint8_t manufacturer, uint8_t type, uint8_t capacity) {
  // Capacities outside what a chip could hold get a small memory; the tool
  // refuses them before it touches the memory.
  int n = capacity % 32;
  uint32_t size = (n >= 16 && n <= 25) ? (1u << n) : (1u << 16);
  AddressModeRegister reg = AddressModeRegister::None;
  if (size > (16u << 20)) {
    reg = manufacturer == 0x20 ? AddressModeRegister::NonvolatileConfig
                               : AddressModeRegister::StatusRegister3;
  }
  return {"chosen", {manufacturer, type, capacity}, size, reg, type == 0x80};
}

void chipInit(FlashChip& chip, const ChipModel& model, const ChipTimes& times) {
  chip.model = model;
  chip.times = times;
  chip.memory.assign(model.size, 0xFF);
  chip.protection = 0;
  chip.config = {0xFF, 0xFF};
  chip.fourBytePowerUp = false;
  chip.stuckBusy = false;
  chipPowerUp(chip);
}

void chipPowerUp(FlashChip& chip) {
  chip.writeEnabled = false;
  chip.busyUntil = 0;
  chip.selected = false;
  chip.received.clear();
  switch (chip.model.addressRegister) {
    case AddressModeRegister::None: chip.fourByte = false; break;
    case AddressModeRegister::StatusRegister3: chip.fourByte = chip.fourBytePowerUp; break;
    case AddressModeRegister::NonvolatileConfig: chip.fourByte = (chip.config[0] & 1) == 0; break;
  }
}

void chipPowerLoss(FlashChip& chip, uint64_t now) {
  if (chip.writeBefore.empty() || now >= chip.busyUntil || chip.busyUntil <= chip.writeBegan) return;
  const uint64_t span = chip.busyUntil - chip.writeBegan;
  const size_t length = chip.writeBefore.size();
  const size_t done = static_cast<size_t>(length * (now - chip.writeBegan) / span);
  std::copy(chip.writeBefore.begin() + static_cast<long>(done), chip.writeBefore.end(),
            chip.memory.begin() + chip.writeStart + static_cast<long>(done));
  if (chip.changed) chip.changed(chip.writeStart, static_cast<uint32_t>(length));
  chip.writeBefore.clear();
  chip.busyUntil = 0;
}

bool chipBusy(const FlashChip& chip, uint64_t now) { return chip.stuckBusy || now < chip.busyUntil; }

uint8_t chipStatus(const FlashChip& chip, uint64_t now) {
  return static_cast<uint8_t>(chip.protection | (chip.writeEnabled ? 2 : 0) |
                              (chipBusy(chip, now) ? 1 : 0));
}

int chipAddressBytes(const FlashChip& chip) { return chip.fourByte ? 4 : 3; }
uint32_t chipAddressMask(const FlashChip& chip) { return chip.model.size - 1; }

void chipSelect(FlashChip& chip, uint64_t now) {
  if (chip.selected) chipDeselect(chip, now);
  chip.selected = true;
  chip.received.clear();
}

uint8_t chipExchange(FlashChip& chip, uint8_t in, uint64_t now) {
  if (!chip.selected) return 0xFF;  // nobody drives the bus
  size_t index = chip.received.size();
  uint8_t out = 0xFF;
  if (index > 0) {
    const OpcodeHandler* h = findOpcode(chip.received[0]);
    if (h && h->output && (h->answersWhileBusy || !chipBusy(chip, now)))
      out = h->output(chip, index, now);
  }
  chip.received.push_back(in);
  return out;
}

void chipDeselect(FlashChip& chip, uint64_t now) {
  if (!chip.selected) return;
  chip.selected = false;
  if (chip.received.empty()) return;
  const OpcodeHandler* h = findOpcode(chip.received[0]);
  // A busy chip ignores every command but the status reads.
  if (h && h->complete && (h->answersWhileBusy || !chipBusy(chip, now))) h->complete(chip, now);
  chip.received.clear();
}

}  // namespace gadget
