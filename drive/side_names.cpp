#include "drive/side_names.h"

namespace {

constexpr int kSideNumberAt = 21;  // 0 for side A, 1 for side B
constexpr int kDiskNumberAt = 22;  // 0 for the first disk

bool isInfoBlock(const uint8_t* info, int length) { return info && length >= kSideInfoBytes && info[0] == 0x01; }

char sideLetter(uint8_t number) { return number < 26 ? static_cast<char>('A' + number) : '?'; }

}  // namespace

std::string sideName(const uint8_t* info, int length) {
  if (!isInfoBlock(info, length)) return {};
  return "disk " + std::to_string(info[kDiskNumberAt] + 1) + " side " + sideLetter(info[kSideNumberAt]);
}

std::string nextSideStep(const uint8_t* info, int length) {
  if (!isInfoBlock(info, length)) return {};
  // A disk has two sides: after side A the same disk is turned, after side B
  // the next disk goes in.
  if (info[kSideNumberAt] == 0) return "Turn the disk over to side B";
  return "Insert disk " + std::to_string(info[kDiskNumberAt] + 2) + ", side A";
}
