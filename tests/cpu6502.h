#pragma once
// A 6502 as the console's 2A03 runs it, for running the menu program in
// tests: every documented instruction and addressing mode with its cycle
// count (page crossings and taken branches included); the decimal flag is
// kept but, as on the 2A03, has no effect. Undocumented opcodes stop it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

enum CpuFlag : uint8_t {
  kFlagC = 0x01,
  kFlagZ = 0x02,
  kFlagI = 0x04,
  kFlagD = 0x08,
  kFlagB = 0x10,
  kFlagU = 0x20,
  kFlagV = 0x40,
  kFlagN = 0x80,
};

struct Cpu6502 {
  uint16_t pc = 0;
  uint8_t a = 0, x = 0, y = 0, s = 0xFD, p = kFlagU | kFlagI;
  uint64_t cycles = 0;
  // The bus. Every access of an instruction goes through these, in order.
  std::function<uint8_t(uint16_t)> read;
  std::function<void(uint16_t, uint8_t)> write;
  std::string error;  // why the last step did nothing
};

// Registers and the cycle count as at power-up; the bus stays.
void cpuReset(Cpu6502& cpu);

// Runs one instruction and returns its cycles; 0 for an undocumented
// opcode, which is not run (error says which, pc stays on it).
int cpuStep(Cpu6502& cpu);

// What an interrupt does: pushes PC and P (B clear), sets I and goes on at
// target, taking 7 cycles. The caller reads the vector; on the console the
// disk BIOS's handlers pick the target.
void cpuInterrupt(Cpu6502& cpu, uint16_t target);

// The instruction set, for tests that walk it.
bool cpuIsDocumented(uint8_t opcode);
// Bytes of the instruction including its opcode (1 to 3).
int cpuLength(uint8_t opcode);
