// The 6502 core the menu program runs on in tests: results, flags and
// cycles of instructions whose details programs rely on, on a flat 64 KB
// memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu6502.h"

namespace {

struct Machine {
  std::vector<uint8_t> memory = std::vector<uint8_t>(0x10000, 0);
  Cpu6502 cpu;
  Machine() {
    cpu.read = [this](uint16_t a) { return memory[a]; };
    cpu.write = [this](uint16_t a, uint8_t v) { memory[a] = v; };
    cpuReset(cpu);
  }
  // Code at $0200, run from there.
  void load(const std::vector<uint8_t>& code) {
    for (size_t i = 0; i < code.size(); ++i) memory[0x0200 + i] = code[i];
    cpu.pc = 0x0200;
  }
  // Runs n instructions; the cycles they took, or -1 if one did not run.
  long run(int n) {
    uint64_t start = cpu.cycles;
    for (int i = 0; i < n; ++i)
      if (cpuStep(cpu) == 0) return -1;
    return static_cast<long>(cpu.cycles - start);
  }
};

struct Poke {
  uint16_t address;
  uint8_t value;
};

struct Case {
  const char* name;
  std::vector<uint8_t> code;
  std::vector<Poke> memory;  // before
  int instructions;
  // After: -1 leaves a register or a value unchecked.
  int a, x, y, flags;  // flags: N V - - D I Z C as in P, B and U ignored
  uint16_t pc;
  long cycles;
  std::vector<Poke> expectMemory;
};

constexpr int kAny = -1;

}  // namespace

TEST(Cpu6502, InstructionsAsThe2A03RunsThem) {
  const Case cases[] = {
      // The decimal flag has no effect: $09 + $01 is $0A, not $10.
      {"ADC binary with D set", {0xF8, 0x18, 0xA9, 0x09, 0x69, 0x01}, {}, 4, 0x0A, kAny, kAny, 0x0C, 0x0206, 8, {}},
      {"ADC signed overflow", {0x18, 0xA9, 0x7F, 0x69, 0x01}, {}, 3, 0x80, kAny, kAny, 0xC4, 0x0205, 6, {}},
      {"ADC carry out", {0x38, 0xA9, 0xFF, 0x69, 0x00}, {}, 3, 0x00, kAny, kAny, 0x07, 0x0205, 6, {}},
      {"SBC borrow", {0x38, 0xA9, 0x00, 0xE9, 0x01}, {}, 3, 0xFF, kAny, kAny, 0x84, 0x0205, 6, {}},
      {"SBC signed overflow", {0x38, 0xA9, 0x80, 0xE9, 0x01}, {}, 3, 0x7F, kAny, kAny, 0x45, 0x0205, 6, {}},
      {"CMP below", {0xA9, 0x40, 0xC9, 0x41}, {}, 2, 0x40, kAny, kAny, 0x84, 0x0204, 4, {}},
      {"CMP equal", {0xA9, 0x41, 0xC9, 0x41}, {}, 2, 0x41, kAny, kAny, 0x07, 0x0204, 4, {}},
      {"BIT copies N and V", {0xA9, 0x01, 0x24, 0x10}, {{0x10, 0xC0}}, 2, 0x01, kAny, kAny, 0xC6, 0x0204, 5, {}},
      {"ROR through carry", {0x38, 0xA9, 0x02, 0x6A}, {}, 3, 0x81, kAny, kAny, 0x84, 0x0204, 6, {}},
      {"ASL memory", {0x0E, 0x00, 0x03}, {{0x0300, 0x81}}, 1, kAny, kAny, kAny, 0x05, 0x0203, 6, {{0x0300, 0x02}}},
      {"INC wraps to zero", {0xE6, 0x10}, {{0x10, 0xFF}}, 1, kAny, kAny, kAny, 0x06, 0x0202, 5, {{0x10, 0x00}}},
      {"DEX to negative", {0xA2, 0x00, 0xCA}, {}, 2, kAny, 0xFF, kAny, 0x84, 0x0203, 4, {}},
      // JMP ($02FF) takes its high byte from $0200, not $0300.
      {"JMP indirect stays in its page", {0x6C, 0xFF, 0x02}, {{0x02FF, 0x00}, {0x0300, 0x09}}, 1, kAny, kAny, kAny, kAny, 0x6C00, 5, {}},
      {"LDA zp,X wraps in page zero", {0xA2, 0x20, 0xB5, 0xF0}, {{0x0010, 0x5A}}, 2, 0x5A, 0x20, kAny, 0x04, 0x0204, 6, {}},
      {"LDA (zp,X) pointer wraps", {0xA2, 0x01, 0xA1, 0xFE}, {{0x00FF, 0x34}, {0x0000, 0x12}, {0x1234, 0x77}}, 2, 0x77, kAny, kAny, 0x04, 0x0204, 8, {}},
      {"LDA (zp),Y pointer wraps", {0xA0, 0x05, 0xB1, 0xFF}, {{0x00FF, 0x00}, {0x0000, 0x04}, {0x0405, 0x66}}, 2, 0x66, kAny, 0x05, 0x04, 0x0204, 7, {}},
      {"LDA (zp),Y across a page costs a cycle", {0xA0, 0x10, 0xB1, 0x20}, {{0x20, 0xF8}, {0x21, 0x04}, {0x0508, 0x01}}, 2, 0x01, kAny, kAny, 0x04, 0x0204, 8, {}},
      {"LDA abs,X across a page costs a cycle", {0xA2, 0x20, 0xBD, 0xF0, 0x02}, {{0x0310, 0x80}}, 2, 0x80, kAny, kAny, 0x84, 0x0205, 7, {}},
      {"STA abs,X always takes 5", {0xA2, 0x01, 0xA9, 0x33, 0x9D, 0x00, 0x03}, {}, 3, kAny, kAny, kAny, kAny, 0x0207, 9, {{0x0301, 0x33}}},
      {"branch not taken", {0xA9, 0x01, 0xF0, 0x10}, {}, 2, kAny, kAny, kAny, kAny, 0x0204, 4, {}},
      {"branch taken", {0xA9, 0x01, 0xD0, 0x10}, {}, 2, kAny, kAny, kAny, kAny, 0x0214, 5, {}},
      {"branch taken to another page", {0xA9, 0x01, 0xD0, 0x80}, {}, 2, kAny, kAny, kAny, kAny, 0x0184, 6, {}},
      // JSR pushes its own last byte; RTS returns after it.
      {"JSR and RTS", {0x20, 0x00, 0x03, 0xEA}, {{0x0300, 0x60}}, 2, kAny, kAny, kAny, kAny, 0x0203, 12, {{0x01FD, 0x02}, {0x01FC, 0x02}}},
      {"PHP pushes B and U", {0x38, 0x08}, {}, 2, kAny, kAny, kAny, kAny, 0x0202, 5, {{0x01FD, 0x35}}},
      {"PLP ignores B", {0xA9, 0xFF, 0x48, 0x28}, {}, 3, kAny, kAny, kAny, 0xCF, 0x0204, 9, {}},
      {"TXS sets no flags, TSX does", {0xA2, 0x80, 0x9A, 0xA2, 0x01, 0xBA}, {}, 4, kAny, 0x80, kAny, 0x84, 0x0206, 8, {}},
      // BRK skips a byte, pushes B, and goes through $FFFE; RTI comes back.
      {"BRK and RTI", {0x00, 0xEA, 0xEA}, {{0xFFFE, 0x00}, {0xFFFF, 0x04}, {0x0400, 0x40}}, 2, kAny, kAny, kAny, 0x04, 0x0202, 13, {{0x01FB, 0x34}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine m;
    for (const Poke& p : c.memory) m.memory[p.address] = p.value;
    m.load(c.code);
    EXPECT_EQ(m.run(c.instructions), c.cycles) << m.cpu.error;
    if (c.a != kAny) {
      EXPECT_EQ(m.cpu.a, c.a);
    }
    if (c.x != kAny) {
      EXPECT_EQ(m.cpu.x, c.x);
    }
    if (c.y != kAny) {
      EXPECT_EQ(m.cpu.y, c.y);
    }
    if (c.flags != kAny) {
      EXPECT_EQ(m.cpu.p & ~(kFlagB | kFlagU), c.flags);
    }
    EXPECT_EQ(m.cpu.pc, c.pc);
    for (const Poke& p : c.expectMemory) EXPECT_EQ(m.memory[p.address], p.value) << std::hex << p.address;
  }
}

TEST(Cpu6502, RunsEveryDocumentedOpcodeAndStopsOnOthers) {
  int documented = 0;
  for (int op = 0; op < 256; ++op) {
    Machine m;
    m.load({static_cast<uint8_t>(op), 0x10, 0x03});
    int cycles = cpuStep(m.cpu);
    if (cpuIsDocumented(static_cast<uint8_t>(op))) {
      ++documented;
      EXPECT_GE(cycles, 2) << std::hex << op;
      EXPECT_TRUE(m.cpu.error.empty()) << std::hex << op;
    } else {
      EXPECT_EQ(cycles, 0) << std::hex << op;
      EXPECT_EQ(m.cpu.pc, 0x0200) << std::hex << op;
      EXPECT_NE(m.cpu.error.find("undocumented opcode"), std::string::npos) << std::hex << op;
    }
  }
  EXPECT_EQ(documented, 151);
}

TEST(Cpu6502, InterruptPushesStateAndMasksIrqs) {
  Machine m;
  m.cpu.pc = 0x1234;
  m.cpu.p = kFlagU | kFlagC;
  m.cpu.s = 0xFF;
  cpuInterrupt(m.cpu, 0xD8DC);
  EXPECT_EQ(m.cpu.pc, 0xD8DC);
  EXPECT_TRUE(m.cpu.p & kFlagI);
  EXPECT_EQ(m.cpu.s, 0xFC);
  EXPECT_EQ(m.memory[0x01FF], 0x12);
  EXPECT_EQ(m.memory[0x01FE], 0x34);
  EXPECT_EQ(m.memory[0x01FD], kFlagU | kFlagC);  // B clear: not a BRK
  EXPECT_EQ(m.cpu.cycles, 7u);
}
