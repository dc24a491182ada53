#pragma once
// A model of an SPI NOR flash chip: data (its identity, memory and registers)
// plus small opcode handlers (flash_opcodes.cpp). Time is in microseconds of
// whatever clock the gadget runs on.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gadget {

enum class AddressModeRegister { None, StatusRegister3, NonvolatileConfig };

struct ChipModel {
  std::string name;
  std::array<uint8_t, 3> id{};  // manufacturer, memory type, capacity
  uint32_t size = 0;            // bytes, a power of two
  AddressModeRegister addressRegister = AddressModeRegister::None;
  bool pageErasable = false;    // accepts page write 0x0A
};

// Datasheet typical times.
struct ChipTimes {
  uint32_t pageProgramUs = 700;
  uint32_t pageWriteUs = 10000;
  uint32_t sectorEraseUs = 45000;
  uint32_t blockEraseUs = 150000;
  uint32_t statusWriteUs = 10000;
  uint32_t configWriteUs = 200000;
};

ChipModel chip16MB();           // EF 40 18
ChipModel chip32MBStatus3();    // EF 40 19, address mode in status register 3
ChipModel chip32MBConfig();     // 20 BA 19, address mode in the configuration register
ChipModel chipPageErasable();   // memory type 0x80, 2 MB
ChipModel chipWithId(uint8_t manufacturer, uint8_t type, uint8_t capacity);

struct FlashChip {
  ChipModel model;
  ChipTimes times;
  std::vector<uint8_t> memory;
  uint8_t protection = 0;      // status bits 2-4
  bool writeEnabled = false;   // status bit 1
  bool fourByte = false;       // current address mode
  bool fourBytePowerUp = false;             // status register 3 bit 1
  std::array<uint8_t, 2> config{0xFF, 0xFF};  // bit 0 of byte 0 clear: 4-byte at power-up
  uint64_t busyUntil = 0;
  bool stuckBusy = false;
  // The erase or program under way: the bytes it changes as they were, so a
  // power loss before it ends can leave it partly done, as a real chip does.
  uint32_t writeStart = 0;
  std::vector<uint8_t> writeBefore;
  uint64_t writeBegan = 0;
  // The transfer in progress: bytes the host clocked in since select.
  bool selected = false;
  std::vector<uint8_t> received;
  // Told which bytes of memory changed, so a backing file can follow.
  std::function<void(uint32_t offset, uint32_t length)> changed;
};

void chipInit(FlashChip& chip, const ChipModel& model, const ChipTimes& times);
void chipPowerUp(FlashChip& chip);
// Power goes at now: an erase or program still under way is left done only
// up to where it had come (the bytes after that keep what they held).
void chipPowerLoss(FlashChip& chip, uint64_t now);
bool chipBusy(const FlashChip& chip, uint64_t now);
uint8_t chipStatus(const FlashChip& chip, uint64_t now);
int chipAddressBytes(const FlashChip& chip);
uint32_t chipAddressMask(const FlashChip& chip);

void chipSelect(FlashChip& chip, uint64_t now);
uint8_t chipExchange(FlashChip& chip, uint8_t in, uint64_t now);
void chipDeselect(FlashChip& chip, uint64_t now);

// Handlers of one opcode: what the chip drives out for byte index of the
// transfer (index 0 is the opcode) and what it does when deselected.
struct OpcodeHandler {
  uint8_t opcode;
  uint8_t (*output)(const FlashChip& chip, size_t index, uint64_t now);
  void (*complete)(FlashChip& chip, uint64_t now);
  bool answersWhileBusy;
};

const OpcodeHandler* findOpcode(uint8_t opcode);

}  // namespace gadget
