// The console model's own checks: a program that breaks one of the rules
// the menu must keep is caught, so a menu test that finds no fault means
// something.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "menu_harness.h"

namespace {

constexpr int kProgramSize = 1828;
constexpr uint16_t kLoad = 0xD8DC;

// A program image with this code at $D8DC and every disk vector pointing to it.
Bytes programWith(const std::vector<uint8_t>& code) {
  Bytes image(kProgramSize, 0x00);
  std::copy(code.begin(), code.end(), image.begin());
  for (int v = 0; v < 5; ++v) {
    image[kProgramSize - 10 + 2 * v] = kLoad & 0xFF;
    image[kProgramSize - 9 + 2 * v] = kLoad >> 8;
  }
  return image;
}

}  // namespace

TEST(MenuHarness, CatchesWhatTheMenuMustNotDo) {
  struct Row {
    const char* name;
    std::vector<uint8_t> code;
    std::string fault;
  };
  // $4C $xx $xx: JMP to itself, the end of every program here.
  auto self = [](int offset) {
    uint16_t at = static_cast<uint16_t>(kLoad + offset);
    return std::vector<uint8_t>{0x4C, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8)};
  };
  auto with = [](std::vector<uint8_t> code, const std::vector<uint8_t>& tail) {
    code.insert(code.end(), tail.begin(), tail.end());
    return code;
  };
  const Row rows[] = {
      {"a write outside its RAM", with({0xA9, 0x01, 0x8D, 0x00, 0x60}, self(5)), "wrote $01 to $6000"},
      {"a write to RAM's mirror", with({0xA9, 0x02, 0x8D, 0x00, 0x08}, self(5)), "wrote $02 to $0800"},
      // Picture on in the blank, then a delay of about 2,600 cycles, then $2007.
      {"a PPU write while the picture is drawn",
       with({0xA9, 0x0A, 0x8D, 0x01, 0x20, 0xA0, 0x02, 0xA2, 0x00, 0xCA, 0xD0, 0xFD, 0x88, 0xD0, 0xF8, 0x8D, 0x07, 0x20},
            self(18)),
       "$2007 written while the picture was drawn"},
      {"an IRQ the BIOS would take", with({0x58}, self(1)), "IRQ with $0101 = $40"},
      {"an NMI the BIOS would take", with({0xA9, 0x00, 0x8D, 0x00, 0x01}, self(5)), "NMI with $0100 = $00"},
      // The disk's byte acknowledged first: else the loader's IRQ would come first.
      {"a return into the loader", {0xAD, 0x30, 0x40, 0x40}, "jumped into the BIOS at $E7A3"},
      {"an undocumented opcode", {0x02}, "undocumented opcode $02"},
      {"the file write with the NMI on", with({0xA9, 0x00, 0x20, 0x39, 0xE2, 0x00, 0xDA, 0x00, 0xDA}, self(9)),
       "the file write was called with the NMI on"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MenuConsole c;
    consoleBoot(c, programWith(row.code), {0xFF});
    consoleRunFrames(c, 3);
    bool found = false;
    for (const std::string& f : c.faults) found = found || f.find(row.fault) != std::string::npos;
    EXPECT_TRUE(found) << (c.faults.empty() ? std::string("no fault") : c.faults[0]);
  }
}

TEST(MenuHarness, BootsTheProgramThroughTheThirdNmiVectorWithTheLoaderInterrupted) {
  MenuConsole c;
  // LDA #$5A / STA $10 / JMP *
  consoleBoot(c, programWith({0xA9, 0x5A, 0x85, 0x10, 0x4C, 0xE0, 0xD8}), {0xFF});
  ASSERT_TRUE(consoleRunFrames(c, 1));
  EXPECT_TRUE(c.faults.empty()) << c.faults[0];
  EXPECT_EQ(c.ram[0x10], 0x5A);
  // The NMI's frame on the loader's stack: P with I clear, then the loader's address.
  EXPECT_EQ(c.cpu.s, 0xED);
  EXPECT_EQ(c.ram[0x1EE] & kFlagI, 0);
  EXPECT_EQ(c.ram[0x1EF] | (c.ram[0x1F0] << 8), 0xE7A3);
}
