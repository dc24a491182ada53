#include "cpu6502.h"

#include <cstdio>

namespace {

enum class Op : uint8_t {
  None, ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC, CLD, CLI, CLV,
  CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP, JSR, LDA, LDX, LDY, LSR, NOP, ORA,
  PHA, PHP, PLA, PLP, ROL, ROR, RTI, RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX,
  TXA, TXS, TYA,
};

enum class Mode : uint8_t { Imp, Acc, Imm, Zp, Zpx, Zpy, Abs, Abx, Aby, Ind, Izx, Izy, Rel };

struct OpInfo {
  Op op = Op::None;
  Mode mode = Mode::Imp;
  uint8_t cycles = 0;
};

struct OpEntry {
  uint8_t code;
  Op op;
  Mode mode;
  uint8_t cycles;
};

// The documented instructions: opcode, operation, addressing mode, cycles
// before page-crossing and branch penalties.
constexpr OpEntry kEntries[] = {
    {0x69, Op::ADC, Mode::Imm, 2}, {0x65, Op::ADC, Mode::Zp, 3},  {0x75, Op::ADC, Mode::Zpx, 4},
    {0x6D, Op::ADC, Mode::Abs, 4}, {0x7D, Op::ADC, Mode::Abx, 4}, {0x79, Op::ADC, Mode::Aby, 4},
    {0x61, Op::ADC, Mode::Izx, 6}, {0x71, Op::ADC, Mode::Izy, 5},
    {0x29, Op::AND, Mode::Imm, 2}, {0x25, Op::AND, Mode::Zp, 3},  {0x35, Op::AND, Mode::Zpx, 4},
    {0x2D, Op::AND, Mode::Abs, 4}, {0x3D, Op::AND, Mode::Abx, 4}, {0x39, Op::AND, Mode::Aby, 4},
    {0x21, Op::AND, Mode::Izx, 6}, {0x31, Op::AND, Mode::Izy, 5},
    {0x0A, Op::ASL, Mode::Acc, 2}, {0x06, Op::ASL, Mode::Zp, 5},  {0x16, Op::ASL, Mode::Zpx, 6},
    {0x0E, Op::ASL, Mode::Abs, 6}, {0x1E, Op::ASL, Mode::Abx, 7},
    {0x90, Op::BCC, Mode::Rel, 2}, {0xB0, Op::BCS, Mode::Rel, 2}, {0xF0, Op::BEQ, Mode::Rel, 2},
    {0x30, Op::BMI, Mode::Rel, 2}, {0xD0, Op::BNE, Mode::Rel, 2}, {0x10, Op::BPL, Mode::Rel, 2},
    {0x50, Op::BVC, Mode::Rel, 2}, {0x70, Op::BVS, Mode::Rel, 2},
    {0x24, Op::BIT, Mode::Zp, 3},  {0x2C, Op::BIT, Mode::Abs, 4},
    {0x00, Op::BRK, Mode::Imp, 7},
    {0x18, Op::CLC, Mode::Imp, 2}, {0xD8, Op::CLD, Mode::Imp, 2}, {0x58, Op::CLI, Mode::Imp, 2},
    {0xB8, Op::CLV, Mode::Imp, 2},
    {0xC9, Op::CMP, Mode::Imm, 2}, {0xC5, Op::CMP, Mode::Zp, 3},  {0xD5, Op::CMP, Mode::Zpx, 4},
    {0xCD, Op::CMP, Mode::Abs, 4}, {0xDD, Op::CMP, Mode::Abx, 4}, {0xD9, Op::CMP, Mode::Aby, 4},
    {0xC1, Op::CMP, Mode::Izx, 6}, {0xD1, Op::CMP, Mode::Izy, 5},
    {0xE0, Op::CPX, Mode::Imm, 2}, {0xE4, Op::CPX, Mode::Zp, 3},  {0xEC, Op::CPX, Mode::Abs, 4},
    {0xC0, Op::CPY, Mode::Imm, 2}, {0xC4, Op::CPY, Mode::Zp, 3},  {0xCC, Op::CPY, Mode::Abs, 4},
    {0xC6, Op::DEC, Mode::Zp, 5},  {0xD6, Op::DEC, Mode::Zpx, 6}, {0xCE, Op::DEC, Mode::Abs, 6},
    {0xDE, Op::DEC, Mode::Abx, 7},
    {0xCA, Op::DEX, Mode::Imp, 2}, {0x88, Op::DEY, Mode::Imp, 2},
    {0x49, Op::EOR, Mode::Imm, 2}, {0x45, Op::EOR, Mode::Zp, 3},  {0x55, Op::EOR, Mode::Zpx, 4},
    {0x4D, Op::EOR, Mode::Abs, 4}, {0x5D, Op::EOR, Mode::Abx, 4}, {0x59, Op::EOR, Mode::Aby, 4},
    {0x41, Op::EOR, Mode::Izx, 6}, {0x51, Op::EOR, Mode::Izy, 5},
    {0xE6, Op::INC, Mode::Zp, 5},  {0xF6, Op::INC, Mode::Zpx, 6}, {0xEE, Op::INC, Mode::Abs, 6},
    {0xFE, Op::INC, Mode::Abx, 7},
    {0xE8, Op::INX, Mode::Imp, 2}, {0xC8, Op::INY, Mode::Imp, 2},
    {0x4C, Op::JMP, Mode::Abs, 3}, {0x6C, Op::JMP, Mode::Ind, 5},
    {0x20, Op::JSR, Mode::Abs, 6},
    {0xA9, Op::LDA, Mode::Imm, 2}, {0xA5, Op::LDA, Mode::Zp, 3},  {0xB5, Op::LDA, Mode::Zpx, 4},
    {0xAD, Op::LDA, Mode::Abs, 4}, {0xBD, Op::LDA, Mode::Abx, 4}, {0xB9, Op::LDA, Mode::Aby, 4},
    {0xA1, Op::LDA, Mode::Izx, 6}, {0xB1, Op::LDA, Mode::Izy, 5},
    {0xA2, Op::LDX, Mode::Imm, 2}, {0xA6, Op::LDX, Mode::Zp, 3},  {0xB6, Op::LDX, Mode::Zpy, 4},
    {0xAE, Op::LDX, Mode::Abs, 4}, {0xBE, Op::LDX, Mode::Aby, 4},
    {0xA0, Op::LDY, Mode::Imm, 2}, {0xA4, Op::LDY, Mode::Zp, 3},  {0xB4, Op::LDY, Mode::Zpx, 4},
    {0xAC, Op::LDY, Mode::Abs, 4}, {0xBC, Op::LDY, Mode::Abx, 4},
    {0x4A, Op::LSR, Mode::Acc, 2}, {0x46, Op::LSR, Mode::Zp, 5},  {0x56, Op::LSR, Mode::Zpx, 6},
    {0x4E, Op::LSR, Mode::Abs, 6}, {0x5E, Op::LSR, Mode::Abx, 7},
    {0xEA, Op::NOP, Mode::Imp, 2},
    {0x09, Op::ORA, Mode::Imm, 2}, {0x05, Op::ORA, Mode::Zp, 3},  {0x15, Op::ORA, Mode::Zpx, 4},
    {0x0D, Op::ORA, Mode::Abs, 4}, {0x1D, Op::ORA, Mode::Abx, 4}, {0x19, Op::ORA, Mode::Aby, 4},
    {0x01, Op::ORA, Mode::Izx, 6}, {0x11, Op::ORA, Mode::Izy, 5},
    {0x48, Op::PHA, Mode::Imp, 3}, {0x08, Op::PHP, Mode::Imp, 3}, {0x68, Op::PLA, Mode::Imp, 4},
    {0x28, Op::PLP, Mode::Imp, 4},
    {0x2A, Op::ROL, Mode::Acc, 2}, {0x26, Op::ROL, Mode::Zp, 5},  {0x36, Op::ROL, Mode::Zpx, 6},
    {0x2E, Op::ROL, Mode::Abs, 6}, {0x3E, Op::ROL, Mode::Abx, 7},
    {0x6A, Op::ROR, Mode::Acc, 2}, {0x66, Op::ROR, Mode::Zp, 5},  {0x76, Op::ROR, Mode::Zpx, 6},
    {0x6E, Op::ROR, Mode::Abs, 6}, {0x7E, Op::ROR, Mode::Abx, 7},
    {0x40, Op::RTI, Mode::Imp, 6}, {0x60, Op::RTS, Mode::Imp, 6},
    {0xE9, Op::SBC, Mode::Imm, 2}, {0xE5, Op::SBC, Mode::Zp, 3},  {0xF5, Op::SBC, Mode::Zpx, 4},
    {0xED, Op::SBC, Mode::Abs, 4}, {0xFD, Op::SBC, Mode::Abx, 4}, {0xF9, Op::SBC, Mode::Aby, 4},
    {0xE1, Op::SBC, Mode::Izx, 6}, {0xF1, Op::SBC, Mode::Izy, 5},
    {0x38, Op::SEC, Mode::Imp, 2}, {0xF8, Op::SED, Mode::Imp, 2}, {0x78, Op::SEI, Mode::Imp, 2},
    {0x85, Op::STA, Mode::Zp, 3},  {0x95, Op::STA, Mode::Zpx, 4}, {0x8D, Op::STA, Mode::Abs, 4},
    {0x9D, Op::STA, Mode::Abx, 5}, {0x99, Op::STA, Mode::Aby, 5}, {0x81, Op::STA, Mode::Izx, 6},
    {0x91, Op::STA, Mode::Izy, 6},
    {0x86, Op::STX, Mode::Zp, 3},  {0x96, Op::STX, Mode::Zpy, 4}, {0x8E, Op::STX, Mode::Abs, 4},
    {0x84, Op::STY, Mode::Zp, 3},  {0x94, Op::STY, Mode::Zpx, 4}, {0x8C, Op::STY, Mode::Abs, 4},
    {0xAA, Op::TAX, Mode::Imp, 2}, {0xA8, Op::TAY, Mode::Imp, 2}, {0xBA, Op::TSX, Mode::Imp, 2},
    {0x8A, Op::TXA, Mode::Imp, 2}, {0x9A, Op::TXS, Mode::Imp, 2}, {0x98, Op::TYA, Mode::Imp, 2},
};

constexpr std::array<OpInfo, 256> makeTable() {
  std::array<OpInfo, 256> table{};
  for (const OpEntry& e : kEntries) table[e.code] = OpInfo{e.op, e.mode, e.cycles};
  return table;
}

constexpr std::array<OpInfo, 256> kOps = makeTable();
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 151, "the 6502 has 151 documented opcodes");

// Reads whose indexed address costs a cycle more when it crosses a page.
constexpr bool pagePenalty(Op op) {
  switch (op) {
    case Op::ADC: case Op::AND: case Op::CMP: case Op::EOR: case Op::LDA: case Op::LDX:
    case Op::LDY: case Op::ORA: case Op::SBC:
      return true;
    default:
      return false;
  }
}

uint8_t rd(Cpu6502& c, uint16_t a) { return c.read(a); }
void wr(Cpu6502& c, uint16_t a, uint8_t v) { c.write(a, v); }

uint8_t fetch(Cpu6502& c) { return rd(c, c.pc++); }

uint16_t fetch16(Cpu6502& c) {
  uint8_t lo = fetch(c);
  return static_cast<uint16_t>(lo | (fetch(c) << 8));
}

void push(Cpu6502& c, uint8_t v) { wr(c, static_cast<uint16_t>(0x0100 | c.s--), v); }
uint8_t pull(Cpu6502& c) { return rd(c, static_cast<uint16_t>(0x0100 | ++c.s)); }

void setNZ(Cpu6502& c, uint8_t v) {
  c.p = static_cast<uint8_t>((c.p & ~(kFlagN | kFlagZ)) | (v & kFlagN) | (v == 0 ? kFlagZ : 0));
}

void setFlag(Cpu6502& c, uint8_t flag, bool on) {
  c.p = static_cast<uint8_t>(on ? (c.p | flag) : (c.p & ~flag));
}

bool crosses(uint16_t base, uint16_t address) { return (base & 0xFF00) != (address & 0xFF00); }

// The operand's address for modes that have one; sets crossed for the
// indexed modes whose page changed.
uint16_t operandAddress(Cpu6502& c, Mode mode, bool& crossed) {
  crossed = false;
  switch (mode) {
    case Mode::Zp:
      return fetch(c);
    case Mode::Zpx:
      return static_cast<uint8_t>(fetch(c) + c.x);
    case Mode::Zpy:
      return static_cast<uint8_t>(fetch(c) + c.y);
    case Mode::Abs:
      return fetch16(c);
    case Mode::Abx: {
      uint16_t base = fetch16(c);
      uint16_t address = static_cast<uint16_t>(base + c.x);
      crossed = crosses(base, address);
      return address;
    }
    case Mode::Aby: {
      uint16_t base = fetch16(c);
      uint16_t address = static_cast<uint16_t>(base + c.y);
      crossed = crosses(base, address);
      return address;
    }
    case Mode::Ind: {
      // The pointer's high byte comes from the same page: ($10FF) reads $10FF and $1000.
      uint16_t pointer = fetch16(c);
      uint8_t lo = rd(c, pointer);
      uint8_t hi = rd(c, static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF)));
      return static_cast<uint16_t>(lo | (hi << 8));
    }
    case Mode::Izx: {
      uint8_t zp = static_cast<uint8_t>(fetch(c) + c.x);
      uint8_t lo = rd(c, zp);
      uint8_t hi = rd(c, static_cast<uint8_t>(zp + 1));
      return static_cast<uint16_t>(lo | (hi << 8));
    }
    case Mode::Izy: {
      uint8_t zp = fetch(c);
      uint8_t lo = rd(c, zp);
      uint8_t hi = rd(c, static_cast<uint8_t>(zp + 1));
      uint16_t base = static_cast<uint16_t>(lo | (hi << 8));
      uint16_t address = static_cast<uint16_t>(base + c.y);
      crossed = crosses(base, address);
      return address;
    }
    default:
      return 0;
  }
}

void adc(Cpu6502& c, uint8_t v) {
  // Binary whatever D says: the 2A03 has no decimal mode.
  unsigned sum = c.a + v + (c.p & kFlagC);
  uint8_t result = static_cast<uint8_t>(sum);
  setFlag(c, kFlagC, sum > 0xFF);
  setFlag(c, kFlagV, (~(c.a ^ v) & (c.a ^ result) & 0x80) != 0);
  c.a = result;
  setNZ(c, c.a);
}

void compare(Cpu6502& c, uint8_t reg, uint8_t v) {
  setFlag(c, kFlagC, reg >= v);
  setNZ(c, static_cast<uint8_t>(reg - v));
}

// Runs a branch: 1 cycle more when taken, 2 when it lands on another page.
int branch(Cpu6502& c, bool taken) {
  int8_t offset = static_cast<int8_t>(fetch(c));
  if (!taken) return 0;
  uint16_t target = static_cast<uint16_t>(c.pc + offset);
  int extra = crosses(c.pc, target) ? 2 : 1;
  c.pc = target;
  return extra;
}

}  // namespace

void cpuReset(Cpu6502& cpu) {
  cpu.pc = 0;
  cpu.a = cpu.x = cpu.y = 0;
  cpu.s = 0xFD;
  cpu.p = kFlagU | kFlagI;
  cpu.cycles = 0;
  cpu.error.clear();
}

bool cpuIsDocumented(uint8_t opcode) { return kOps[opcode].op != Op::None; }

int cpuLength(uint8_t opcode) {
  switch (kOps[opcode].mode) {
    case Mode::Imp:
    case Mode::Acc:
      return kOps[opcode].op == Op::BRK ? 2 : 1;
    case Mode::Abs:
    case Mode::Abx:
    case Mode::Aby:
    case Mode::Ind:
      return 3;
    default:
      return 2;
  }
}

void cpuInterrupt(Cpu6502& cpu, uint16_t target) {
  push(cpu, static_cast<uint8_t>(cpu.pc >> 8));
  push(cpu, static_cast<uint8_t>(cpu.pc));
  push(cpu, static_cast<uint8_t>((cpu.p & ~kFlagB) | kFlagU));
  cpu.p |= kFlagI;
  cpu.pc = target;
  cpu.cycles += 7;
}

int cpuStep(Cpu6502& c) {
  uint16_t at = c.pc;
  uint8_t opcode = rd(c, at);
  const OpInfo& info = kOps[opcode];
  if (info.op == Op::None) {
    char text[64];
    std::snprintf(text, sizeof text, "undocumented opcode $%02X at $%04X", opcode, at);
    c.error = text;
    return 0;
  }
  c.pc++;
  int cycles = info.cycles;
  bool crossed = false;
  uint16_t address = 0;
  bool hasAddress = info.mode != Mode::Imp && info.mode != Mode::Acc && info.mode != Mode::Imm &&
                    info.mode != Mode::Rel;
  if (hasAddress) address = operandAddress(c, info.mode, crossed);
  if (crossed && pagePenalty(info.op)) cycles++;
  // The operand's value for reading instructions.
  auto value = [&]() -> uint8_t { return info.mode == Mode::Imm ? fetch(c) : rd(c, address); };
  // Read-modify-write on A or memory.
  auto modify = [&](auto change) {
    if (info.mode == Mode::Acc) {
      c.a = change(c.a);
      setNZ(c, c.a);
    } else {
      uint8_t v = rd(c, address);
      wr(c, address, v);  // the 6502 writes the old value back first
      v = change(v);
      wr(c, address, v);
      setNZ(c, v);
    }
  };

  switch (info.op) {
    case Op::ADC: adc(c, value()); break;
    case Op::SBC: adc(c, static_cast<uint8_t>(~value())); break;
    case Op::AND: c.a &= value(); setNZ(c, c.a); break;
    case Op::ORA: c.a |= value(); setNZ(c, c.a); break;
    case Op::EOR: c.a ^= value(); setNZ(c, c.a); break;
    case Op::CMP: compare(c, c.a, value()); break;
    case Op::CPX: compare(c, c.x, value()); break;
    case Op::CPY: compare(c, c.y, value()); break;
    case Op::BIT: {
      uint8_t v = value();
      setFlag(c, kFlagZ, (c.a & v) == 0);
      c.p = static_cast<uint8_t>((c.p & ~(kFlagN | kFlagV)) | (v & (kFlagN | kFlagV)));
      break;
    }
    case Op::LDA: c.a = value(); setNZ(c, c.a); break;
    case Op::LDX: c.x = value(); setNZ(c, c.x); break;
    case Op::LDY: c.y = value(); setNZ(c, c.y); break;
    case Op::STA: wr(c, address, c.a); break;
    case Op::STX: wr(c, address, c.x); break;
    case Op::STY: wr(c, address, c.y); break;
    case Op::ASL:
      modify([&](uint8_t v) {
        setFlag(c, kFlagC, (v & 0x80) != 0);
        return static_cast<uint8_t>(v << 1);
      });
      break;
    case Op::LSR:
      modify([&](uint8_t v) {
        setFlag(c, kFlagC, (v & 0x01) != 0);
        return static_cast<uint8_t>(v >> 1);
      });
      break;
    case Op::ROL:
      modify([&](uint8_t v) {
        uint8_t carry = c.p & kFlagC;
        setFlag(c, kFlagC, (v & 0x80) != 0);
        return static_cast<uint8_t>((v << 1) | carry);
      });
      break;
    case Op::ROR:
      modify([&](uint8_t v) {
        uint8_t carry = (c.p & kFlagC) ? 0x80 : 0;
        setFlag(c, kFlagC, (v & 0x01) != 0);
        return static_cast<uint8_t>((v >> 1) | carry);
      });
      break;
    case Op::INC: modify([](uint8_t v) { return static_cast<uint8_t>(v + 1); }); break;
    case Op::DEC: modify([](uint8_t v) { return static_cast<uint8_t>(v - 1); }); break;
    case Op::INX: c.x++; setNZ(c, c.x); break;
    case Op::INY: c.y++; setNZ(c, c.y); break;
    case Op::DEX: c.x--; setNZ(c, c.x); break;
    case Op::DEY: c.y--; setNZ(c, c.y); break;
    case Op::TAX: c.x = c.a; setNZ(c, c.x); break;
    case Op::TAY: c.y = c.a; setNZ(c, c.y); break;
    case Op::TXA: c.a = c.x; setNZ(c, c.a); break;
    case Op::TYA: c.a = c.y; setNZ(c, c.a); break;
    case Op::TSX: c.x = c.s; setNZ(c, c.x); break;
    case Op::TXS: c.s = c.x; break;
    case Op::CLC: setFlag(c, kFlagC, false); break;
    case Op::SEC: setFlag(c, kFlagC, true); break;
    case Op::CLI: setFlag(c, kFlagI, false); break;
    case Op::SEI: setFlag(c, kFlagI, true); break;
    case Op::CLD: setFlag(c, kFlagD, false); break;
    case Op::SED: setFlag(c, kFlagD, true); break;
    case Op::CLV: setFlag(c, kFlagV, false); break;
    case Op::NOP: break;
    case Op::PHA: push(c, c.a); break;
    case Op::PHP: push(c, static_cast<uint8_t>(c.p | kFlagB | kFlagU)); break;
    case Op::PLA: c.a = pull(c); setNZ(c, c.a); break;
    case Op::PLP: c.p = static_cast<uint8_t>((pull(c) & ~kFlagB) | kFlagU); break;
    case Op::JMP: c.pc = address; break;
    case Op::JSR: {
      uint16_t back = static_cast<uint16_t>(c.pc - 1);  // the last byte of the JSR
      push(c, static_cast<uint8_t>(back >> 8));
      push(c, static_cast<uint8_t>(back));
      c.pc = address;
      break;
    }
    case Op::RTS: {
      uint8_t lo = pull(c);
      uint8_t hi = pull(c);
      c.pc = static_cast<uint16_t>((lo | (hi << 8)) + 1);
      break;
    }
    case Op::RTI: {
      c.p = static_cast<uint8_t>((pull(c) & ~kFlagB) | kFlagU);
      uint8_t lo = pull(c);
      uint8_t hi = pull(c);
      c.pc = static_cast<uint16_t>(lo | (hi << 8));
      break;
    }
    case Op::BRK: {
      uint16_t back = static_cast<uint16_t>(c.pc + 1);  // BRK skips a padding byte
      push(c, static_cast<uint8_t>(back >> 8));
      push(c, static_cast<uint8_t>(back));
      push(c, static_cast<uint8_t>(c.p | kFlagB | kFlagU));
      c.p |= kFlagI;
      uint8_t lo = rd(c, 0xFFFE);
      c.pc = static_cast<uint16_t>(lo | (rd(c, 0xFFFF) << 8));
      break;
    }
    case Op::BCC: cycles += branch(c, !(c.p & kFlagC)); break;
    case Op::BCS: cycles += branch(c, (c.p & kFlagC) != 0); break;
    case Op::BNE: cycles += branch(c, !(c.p & kFlagZ)); break;
    case Op::BEQ: cycles += branch(c, (c.p & kFlagZ) != 0); break;
    case Op::BPL: cycles += branch(c, !(c.p & kFlagN)); break;
    case Op::BMI: cycles += branch(c, (c.p & kFlagN) != 0); break;
    case Op::BVC: cycles += branch(c, !(c.p & kFlagV)); break;
    case Op::BVS: cycles += branch(c, (c.p & kFlagV) != 0); break;
    case Op::None: break;
  }
  c.cycles += static_cast<uint64_t>(cycles);
  return cycles;
}
