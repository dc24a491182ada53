// The virtual gadget's flash chip, driven directly: rows of a tiny set-up,
// the transfers the host makes, and what the chip must hold afterwards.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gadget/flash_chip.h"

namespace {

using gadget::FlashChip;

std::vector<uint8_t> parseHex(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte) out.push_back(static_cast<uint8_t>(std::stoul(byte, nullptr, 16)));
  return out;
}

// Runs transfers separated by ';', the first at time now and each later one
// step microseconds after the one before; returns what the chip drove out
// during the last one.
std::vector<uint8_t> transfer(FlashChip& chip, const std::string& script, uint64_t now,
                              uint64_t step = 0) {
  std::vector<uint8_t> out;
  std::istringstream in(script);
  std::string one;
  for (; std::getline(in, one, ';'); now += step) {
    out.clear();
    gadget::chipSelect(chip, now);
    for (uint8_t b : parseHex(one)) out.push_back(gadget::chipExchange(chip, b, now));
    gadget::chipDeselect(chip, now);
  }
  return out;
}

struct Row {
  const char* name;
  gadget::ChipModel model;
  const char* before;  // transfers a second apart, from time 0
  const char* action;  // transfers once the chip is idle again, unless the row says busy
  uint32_t address;
  const char* expected;  // memory from address
};

TEST(FlashChip, CommandsChangeMemoryAsARealChipDoes) {
  const Row rows[] = {
      {"program without write enable does nothing", gadget::chip16MB(), "",
       "02 00 01 00 12 34", 0x100, "FF FF"},
      {"program clears bits only", gadget::chip16MB(), "06; 02 00 01 00 F0 0F",
       "06; 02 00 01 00 3C 3C", 0x100, "30 0C"},
      {"program wraps at the page end", gadget::chip16MB(), "",
       "06; 02 00 01 FF AA BB CC", 0x1FF, "AA"},
      {"wrapped bytes land at the page start", gadget::chip16MB(), "",
       "06; 02 00 01 FF AA BB CC", 0x100, "BB CC FF"},
      {"sector erase sets the whole sector", gadget::chip16MB(), "06; 02 00 20 00 00 00",
       "06; 20 00 2F FF", 0x2000, "FF FF"},
      {"block erase sets 64 KB", gadget::chip16MB(), "06; 02 01 FF 00 00",
       "06; D8 01 00 00", 0x1FF00, "FF"},
      {"protected chip ignores program", gadget::chip16MB(), "06; 01 1C",
       "06; 02 00 00 00 00", 0, "FF"},
      {"protected chip ignores erase", gadget::chip16MB(), "06; 02 00 00 00 00; 06; 01 1C",
       "06; 20 00 00 00", 0, "00"},
      {"cleared protection allows program again", gadget::chip16MB(), "06; 01 1C",
       "06; 01 00", 0, "FF"},
      {"commands are ignored while busy", gadget::chip16MB(), "06; 02 00 00 00 00",
       "06; 20 00 00 00", 0, "00"},
      {"address bits above the chip size are ignored", gadget::chip16MB(), "",
       "06; 02 FF 00 10 5A", 0xFF0010, "5A"},
      {"page write needs a page-erasable chip", gadget::chip16MB(), "06; 02 00 00 00 00",
       "06; 0A 00 00 00 77", 0, "00"},
      {"page write erases and programs one page", gadget::chipPageErasable(),
       "06; 02 00 00 00 00 00", "06; 0A 00 00 00 77", 0, "77 FF"},
      {"4-byte addresses after 0xB7", gadget::chip32MBStatus3(), "",
       "B7; 06; 02 01 00 00 00 42", 0x1000000, "42"},
      {"0xB7 without the write-enable latch leaves 3-byte addresses", gadget::chip32MBConfig(), "",
       "B7; 06; 02 01 00 00 00 42", 0x10000, "00 42"},
      {"0xB7 with the latch gives 4-byte addresses", gadget::chip32MBConfig(), "",
       "06; B7; 06; 02 01 00 00 00 42", 0x1000000, "42"},
      {"0xB7 clears the latch", gadget::chip32MBConfig(), "",
       "06; B7; 02 01 00 00 00 42", 0x1000000, "FF"},
      {"0xE9 without the latch leaves 4-byte addresses", gadget::chip32MBConfig(), "06; B7",
       "E9; 06; 02 01 00 00 00 42", 0x1000000, "42"},
  };
  for (const Row& row : rows) {
    FlashChip chip;
    gadget::chipInit(chip, row.model, gadget::ChipTimes{});
    constexpr uint64_t second = 1000000;
    transfer(chip, row.before, 0, second);
    bool whileBusy = std::string(row.name).find("busy") != std::string::npos;
    transfer(chip, row.action, whileBusy ? 100 : 100 * second, whileBusy ? 0 : second);
    std::vector<uint8_t> want = parseHex(row.expected);
    std::vector<uint8_t> got(chip.memory.begin() + row.address,
                             chip.memory.begin() + row.address + want.size());
    EXPECT_EQ(got, want) << row.name;
  }
}

TEST(FlashChip, StatusShowsBusyForTheDatasheetTimeThenIdle) {
  FlashChip chip;
  gadget::chipInit(chip, gadget::chip16MB(), gadget::ChipTimes{});
  EXPECT_EQ(transfer(chip, "06; 05 00", 0)[1], 0x02);  // write enable latch
  transfer(chip, "20 00 00 00", 0);
  EXPECT_EQ(transfer(chip, "05 00 00", 44999)[1], 0x01);
  EXPECT_EQ(transfer(chip, "05 00", 45000)[1], 0x00);
  chip.stuckBusy = true;
  EXPECT_EQ(transfer(chip, "05 00", 10000000)[1], 0x01);
}

// Sector erase takes 45 ms and a page program 0.7 ms: power lost at a point
// of that time leaves the range done up to that point, the rest as it was;
// lost after the end it changes nothing.
TEST(FlashChip, PowerLostInTheMiddleLeavesAnEraseOrAProgramPartlyDone) {
  struct PowerRow {
    const char* name;
    uint8_t fill;       // every byte of the sector before
    const char* write;  // at time 0
    uint64_t lostAt;
    uint32_t doneBytes;  // from the range's start; the rest keep the fill
    uint32_t rangeBytes;
  } rows[] = {
      {"erase, a tenth of the way", 0x00, "06; 20 00 10 00", 4500, 409, 4096},
      {"erase, at once", 0x00, "06; 20 00 10 00", 0, 0, 4096},
      {"erase, after its end", 0x00, "06; 20 00 10 00", 45000, 4096, 4096},
      {"program, at its start", 0xFF, "06; 02 00 10 00 12 34 56 78", 1, 0, 256},
      {"program, half way", 0xFF, "06; 02 00 10 00 12 34 56 78", 350, 128, 256},
  };
  for (const PowerRow& row : rows) {
    SCOPED_TRACE(row.name);
    FlashChip chip;
    gadget::chipInit(chip, gadget::chip16MB(), gadget::ChipTimes{});
    std::fill(chip.memory.begin() + 0x1000, chip.memory.begin() + 0x2000, row.fill);
    transfer(chip, row.write, 0);
    std::vector<uint8_t> whole(chip.memory.begin() + 0x1000, chip.memory.begin() + 0x1000 + row.rangeBytes);
    gadget::chipPowerLoss(chip, row.lostAt);
    for (uint32_t i = 0; i < row.rangeBytes; ++i)
      ASSERT_EQ(chip.memory[0x1000 + i], i < row.doneBytes ? whole[i] : row.fill) << i;
  }
}

TEST(FlashChip, IdentificationAndPowerUpAddressMode) {
  struct IdRow {
    gadget::ChipModel model;
    const char* id;
    bool fourByteAfterPowerUp;
  } rows[] = {
      {gadget::chip16MB(), "EF 40 18", false},
      {gadget::chip32MBStatus3(), "EF 40 19", false},
      {gadget::chip32MBConfig(), "20 BA 19", false},
      {gadget::chipPageErasable(), "1F 80 15", false},
  };
  for (const IdRow& row : rows) {
    FlashChip chip;
    gadget::chipInit(chip, row.model, gadget::ChipTimes{});
    std::vector<uint8_t> out = transfer(chip, "9F 00 00 00", 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), parseHex(row.id)) << row.id;
    EXPECT_EQ(chip.fourByte, row.fourByteAfterPowerUp) << row.id;
  }
  // The configuration register chooses the power-up mode: bit 0 clear is 4-byte.
  FlashChip micron;
  gadget::chipInit(micron, gadget::chip32MBConfig(), gadget::ChipTimes{});
  EXPECT_EQ(transfer(micron, "B5 00 00", 0)[1], 0xFF);
  transfer(micron, "06; B1 FE FF", 0);
  gadget::chipPowerUp(micron);
  EXPECT_TRUE(micron.fourByte);
  // Status register 3: bit 1 is the power-up mode, bit 0 the current one.
  FlashChip winbond;
  gadget::chipInit(winbond, gadget::chip32MBStatus3(), gadget::ChipTimes{});
  winbond.fourBytePowerUp = true;
  gadget::chipPowerUp(winbond);
  EXPECT_EQ(transfer(winbond, "15 00", 0)[1], 0x03);
}

TEST(FlashChip, ReadsFollowTheAddressModeAndWrapAtTheChipEnd) {
  FlashChip chip;
  gadget::chipInit(chip, gadget::chip16MB(), gadget::ChipTimes{});
  chip.memory[0xFFFFFF] = 0x11;
  chip.memory[0] = 0x22;
  std::vector<uint8_t> out = transfer(chip, "03 FF FF FF 00 00", 0);
  EXPECT_EQ(out[4], 0x11);
  EXPECT_EQ(out[5], 0x22);
}

}  // namespace
