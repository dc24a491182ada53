#pragma once
// What a side says about itself in its disk information block (block 1):
// who made it, which game and disk it is, when it was made and rewritten.

#include <cstdint>
#include <string>

struct DiskInfo {
  bool valid = false;     // the block starts with 0x01 and "*NINTENDO-HVC*"
  uint8_t licensee = 0;   // byte 15
  std::string gameCode;   // bytes 16-18, unprintable bytes as '?'
  uint8_t gameType = 0;   // byte 19: ' ' normal, 'E' event, 'R' reduced price
  int version = 0;        // byte 20
  int side = 0;           // byte 21: 0 side A, 1 side B
  int diskNumber = 0;     // byte 22: 0 the first disk
  int diskType = 0;       // byte 23: 0 FMC, 1 FSC (shutter)
  int bootFile = 0;       // byte 25: files up to this id load at boot
  std::string manufactured;  // bytes 31-33 as an ISO date; empty when no date
  uint8_t country = 0;    // byte 34
  std::string rewritten;  // bytes 44-46 as an ISO date; empty when never rewritten
  int rewriteCount = 0;   // byte 52, BCD; -1 when it is no BCD number
  uint16_t writerSerial = 0;  // bytes 49-50, big-endian as the kiosks wrote it
  int actualSide = 0;     // byte 53
  uint8_t colour = 0;     // byte 54: 0x00 yellow, 0xFF blue
};

// block: the information block from its block code on, length bytes of it
// (56 for the whole block). A block too short or not one gives valid false.
DiskInfo decodeDiskInfo(const uint8_t* block, int length);

// Three BCD bytes (year of the Showa or Heisei era, month, day) as
// "1986-02-21"; empty for no date (zeros, 0xFF, not BCD, no such month or day).
std::string bcdDate(const uint8_t* bytes);

// The licensee's name for the well-known codes; null for others.
const char* licenseeName(uint8_t code);
// "Nintendo (01)" or "unknown (3F)".
std::string licenseeText(uint8_t code);

// "A", "B", or the number in hex for a side number no disk has.
std::string sideLetter(int side);
// "yellow", "blue" or the byte in hex.
std::string colourText(uint8_t colour);
// "normal", "event", "reduced price" or the byte in hex.
std::string gameTypeText(uint8_t type);
// "FMC", "FSC" or the number.
std::string diskTypeText(int type);

// "ZEL version 0, disk 1 side A, Nintendo (01), made 1986-02-21": the side
// in one line, for the log after a read and the inspection.
std::string diskInfoLine(const DiskInfo& info);
