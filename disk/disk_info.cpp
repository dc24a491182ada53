#include "disk/disk_info.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kInfoLength = 56;

// A BCD byte's value, or -1 when a nibble is no decimal digit.
int fromBcd(uint8_t byte) {
  int high = byte >> 4, low = byte & 0x0F;
  return high > 9 || low > 9 ? -1 : high * 10 + low;
}

std::string hexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value & 0xFF);
  return text;
}

// Dates count years of the Japanese era: the Disk System's years of Showa
// (1925 + year) began in 1986 (Showa 61) and ended with 1988; later disks
// count from Heisei (1988 + year). A small year is therefore Heisei.
constexpr int kShowaOffset = 1925;
constexpr int kHeiseiOffset = 1988;
constexpr int kFirstShowaYear = 58;

struct KnownLicensee {
  uint8_t code;
  const char* name;
};

// The codes of the publishers seen most on disks; the rest print as unknown.
constexpr KnownLicensee kLicensees[] = {
    {0x01, "Nintendo"},     {0x08, "Capcom"},  {0x0A, "Jaleco"},   {0x18, "Hudson Soft"},
    {0x49, "Irem"},         {0x99, "Pack-In-Video"}, {0xA4, "Konami"}, {0xAF, "Namco"},
    {0xB2, "Bandai"},       {0xB6, "HAL Laboratory"}, {0xBB, "Sunsoft"}, {0xC0, "Taito"},
    {0xC3, "Square"},       {0xC5, "Data East"},
};

}  // namespace

std::string bcdDate(const uint8_t* bytes) {
  int year = fromBcd(bytes[0]), month = fromBcd(bytes[1]), day = fromBcd(bytes[2]);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31) return {};
  year += year >= kFirstShowaYear ? kShowaOffset : kHeiseiOffset;
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

DiskInfo decodeDiskInfo(const uint8_t* block, int length) {
  DiskInfo info;
  if (!block || length < kInfoLength || block[0] != 0x01 || std::memcmp(block + 1, "*NINTENDO-HVC*", 14) != 0)
    return info;
  info.valid = true;
  info.licensee = block[15];
  for (int i = 16; i < 19; ++i)
    info.gameCode += block[i] >= 0x20 && block[i] < 0x7F ? static_cast<char>(block[i]) : '?';
  info.gameType = block[19];
  info.version = block[20];
  info.side = block[21];
  info.diskNumber = block[22];
  info.diskType = block[23];
  info.bootFile = block[25];
  info.manufactured = bcdDate(block + 31);
  info.country = block[34];
  info.rewritten = bcdDate(block + 44);
  info.writerSerial = static_cast<uint16_t>(block[49] << 8 | block[50]);
  info.rewriteCount = fromBcd(block[52]);
  info.actualSide = block[53];
  info.colour = block[54];
  return info;
}

const char* licenseeName(uint8_t code) {
  for (const KnownLicensee& known : kLicensees)
    if (known.code == code) return known.name;
  return nullptr;
}

std::string licenseeText(uint8_t code) {
  const char* name = licenseeName(code);
  return std::string(name ? name : "unknown") + " (" + hexByte(code) + ")";
}

std::string sideLetter(int side) { return side == 0 ? "A" : side == 1 ? "B" : hexByte(side); }

std::string colourText(uint8_t colour) {
  return colour == 0x00 ? "yellow" : colour == 0xFF ? "blue" : hexByte(colour);
}

std::string gameTypeText(uint8_t type) {
  switch (type) {
    case ' ': return "normal";
    case 'E': return "event";
    case 'R': return "reduced price";
    default: return hexByte(type);
  }
}

std::string diskTypeText(int type) { return type == 0 ? "FMC" : type == 1 ? "FSC" : std::to_string(type); }

std::string diskInfoLine(const DiskInfo& info) {
  if (!info.valid) return "no disk information block";
  std::string line = info.gameCode + " version " + std::to_string(info.version) + ", disk " +
                     std::to_string(info.diskNumber + 1) + " side " + sideLetter(info.side) + ", " +
                     licenseeText(info.licensee);
  if (!info.manufactured.empty()) line += ", made " + info.manufactured;
  return line;
}
