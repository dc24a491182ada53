#pragma once
// What the tool knows of the flash chips a gadget may carry, as data. The
// chip's identification (manufacturer, memory type, capacity as a power of
// two) decides its size, whether it needs 4-byte addresses and how they are
// set up, and whether it erases single pages.

#include <cstdint>

// How a chip that needs 4-byte addresses is brought to them at each open.
enum class FourByteSetUp {
  None,               // 3-byte addresses reach the whole chip
  NonvolatileConfig,  // power-up mode kept 3-byte in the configuration register, then "enter 4-byte"
  StatusRegister3,    // the factory set it; status register 3 says so
  Unknown,            // a maker the tool cannot set up: the chip is not used
};

struct FourByteMaker {
  uint8_t manufacturer;
  FourByteSetUp setUp;
};

// The makers of 32 MB chips the tool sets up for 4-byte addresses.
inline constexpr FourByteMaker kFourByteMakers[] = {
    {0x20, FourByteSetUp::NonvolatileConfig},
    {0xEF, FourByteSetUp::StatusRegister3},
};

constexpr int32_t kSmallestFlash = 524288;      // 512 KB
constexpr int32_t kLargestFlash = 33554432;     // 32 MB
constexpr int32_t kFourByteFlashFrom = 33554432;  // 3-byte addresses end at 16 MB
constexpr uint8_t kPageErasableType = 0x80;     // the memory type of chips that erase single pages
// The first 128 KB of a chip erased by sectors are the gadget's own.
constexpr int32_t kReservedSectors = 32;

struct FlashChipRules {
  int32_t flashSize = 0;  // bytes; 0 when the tool cannot use the chip's size
  bool fourByteAddress = false;
  bool pageErasable = false;
  int32_t firstUsable = kReservedSectors;  // first sector the game store may use
  int32_t capacitySectors = 0;             // 4 KB sectors the game store may use
  FourByteSetUp setUp = FourByteSetUp::None;
};

// The rules for a chip of this identification, packed as the gadget reads
// it: manufacturer in the low byte, capacity in the third.
FlashChipRules flashChipRules(uint32_t identification);
