#include "device/flash_chips.h"

namespace {

FourByteSetUp setUpOf(uint8_t manufacturer) {
  for (const FourByteMaker& maker : kFourByteMakers)
    if (maker.manufacturer == manufacturer) return maker.setUp;
  return FourByteSetUp::Unknown;
}

}  // namespace

FlashChipRules flashChipRules(uint32_t identification) {
  FlashChipRules rules;
  // The capacity byte is a power of two; one past 2 GB wraps to a size no
  // chip has, and is refused with the others out of range.
  int shift = (identification >> 16) % 32;
  int32_t size = static_cast<int32_t>(1u << shift);
  rules.fourByteAddress = size >= kFourByteFlashFrom;
  rules.flashSize = (size >= kSmallestFlash && size <= kLargestFlash) ? size : 0;
  rules.capacitySectors = rules.flashSize / 4096;
  rules.pageErasable = ((identification >> 8) & 0xFF) == kPageErasableType;
  if (rules.pageErasable) {
    rules.firstUsable = 0;
  } else {
    rules.firstUsable = kReservedSectors;
    rules.capacitySectors -= kReservedSectors;
  }
  rules.setUp = rules.fourByteAddress ? setUpOf(identification & 0xFF) : FourByteSetUp::None;
  return rules;
}
