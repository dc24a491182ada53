#include "menu_harness.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint16_t kWriteFile = 0xE239;
constexpr uint16_t kLoaderPc = 0xE7A3;  // the BIOS's byte transfer, where the boot NMI finds it
constexpr uint16_t kListAddress = 0x6700;
constexpr uint16_t kProgramAddress = 0xD8DC;
// The BIOS's NMI handler: BIT $0100, BMI, BVS, JMP (vector).
constexpr int kNmiDispatchCycles = 14;
// The file write takes seconds on a drive; the picture goes on meanwhile.
constexpr int kWriteFileFrames = 90;

std::string hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", value);
  return text;
}

std::string hex8(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%02X", value);
  return text;
}

void fault(MenuConsole& c, const std::string& text, bool stop) {
  c.faults.push_back("frame " + std::to_string(c.frame) + ": " + text);
  if (stop) c.stopped = true;
}

bool rendering(const MenuConsole& c) { return (c.mask & 0x18) != 0; }

// Whether cycle `at` lies in a vertical blank.
bool blankAt(const MenuConsole& c, uint64_t at) {
  if (c.vblankRunning) return at < c.nextPicture;
  return at >= c.nextBlank && at < c.nextBlank + kVblankCycles;
}

// When the write of the instruction now running happens: near its end.
uint64_t writeTime(const MenuConsole& c) { return c.cpu.cycles + 3; }

int tablePage(bool horizontal, int table) { return horizontal ? table >> 1 : table & 1; }

uint8_t& vram(MenuConsole& c, uint16_t address) {
  address &= 0x3FFF;
  if (address < 0x2000) return c.chr[address];
  if (address < 0x3F00) {
    int table = (address >> 10) & 3;
    return c.ciram[tablePage(c.diskCtrl & 0x08, table) * 0x400 + (address & 0x3FF)];
  }
  uint16_t index = address & 0x1F;
  if ((index & 0x13) == 0x10) index &= 0x0F;  // $3F10/14/18/1C are $3F00/04/08/0C
  return c.palette[index];
}

void ppuWrite(MenuConsole& c, int reg, uint8_t value) {
  bool drawing = rendering(c) && !blankAt(c, writeTime(c));
  if (rendering(c) && !drawing && reg >= 5) {
    uint64_t blankStart = c.vblankRunning ? c.nextPicture - kVblankCycles : c.nextBlank;
    c.latestBlankWrite = std::max(c.latestBlankWrite, static_cast<int>(writeTime(c) - blankStart));
  }
  std::string where = " at " + hex16(c.instructionPc);
  switch (reg) {
    case 0: {
      if (drawing && ((value ^ c.ctrl) & 0x03))
        fault(c, "$2000 switched the name table while the picture was drawn" + where, false);
      bool nmiEdge = !(c.ctrl & 0x80) && (value & 0x80) && c.vblank;
      c.ctrl = value;
      c.t = static_cast<uint16_t>((c.t & ~0x0C00) | ((value & 0x03) << 10));
      if (nmiEdge) c.nmiWaiting = true;
      break;
    }
    case 1:
      if ((value & 0x18) && !rendering(c) && !blankAt(c, writeTime(c)))
        fault(c, "$2001 turned the picture on while it was drawn" + where, false);
      c.mask = value;
      break;
    case 5:
      if (drawing) fault(c, "$2005 written while the picture was drawn" + where, false);
      if (!c.latch) {
        c.t = static_cast<uint16_t>((c.t & ~0x001F) | (value >> 3));
        c.fineX = value & 0x07;
      } else {
        c.t = static_cast<uint16_t>((c.t & ~0x73E0) | ((value & 0x07) << 12) | ((value >> 3) << 5));
      }
      c.latch = !c.latch;
      break;
    case 6:
      if (drawing) fault(c, "$2006 written while the picture was drawn" + where, false);
      if (!c.latch) {
        c.t = static_cast<uint16_t>((c.t & 0x00FF) | ((value & 0x3F) << 8));
      } else {
        c.t = static_cast<uint16_t>((c.t & 0xFF00) | value);
        c.v = c.t;
      }
      c.latch = !c.latch;
      break;
    case 7:
      if (drawing) fault(c, "$2007 written while the picture was drawn" + where, false);
      vram(c, c.v) = value;
      c.v = static_cast<uint16_t>(c.v + ((c.ctrl & 0x04) ? 32 : 1));
      break;
    default:  // $2002 is read-only; $2003/$2004 (sprites) do nothing the tests look at
      break;
  }
}

uint8_t ppuRead(MenuConsole& c, int reg) {
  switch (reg) {
    case 2: {
      uint8_t value = c.vblank ? 0x80 : 0x00;
      c.vblank = false;
      c.latch = false;
      return value;
    }
    case 7: {
      uint8_t value = c.readBuffer;
      c.readBuffer = vram(c, c.v);
      c.v = static_cast<uint16_t>(c.v + ((c.ctrl & 0x04) ? 32 : 1));
      return value;
    }
    default:
      return 0;
  }
}

// Memory as the program reads it, without side effects (for the stub).
uint8_t peek(const MenuConsole& c, uint16_t address) {
  if (address < 0x2000) return c.ram[address & 0x7FF];
  if (address >= 0x6000 && address < 0xE000) return c.prgRam[address - 0x6000];
  return 0;
}

uint8_t busRead(MenuConsole& c, uint16_t address) {
  if (address < 0x2000) return c.ram[address & 0x7FF];
  if (address < 0x4000) return ppuRead(c, address & 7);
  if (address == 0x4016) {
    uint8_t bit;
    if (c.strobe) {
      bit = c.buttons & 1;
    } else {
      bit = c.shift & 1;
      c.shift = static_cast<uint8_t>((c.shift >> 1) | 0x80);  // 1s after the eighth read
    }
    return static_cast<uint8_t>(0x40 | bit);  // the upper bits are open bus
  }
  if (address == 0x4017) return 0x40;
  if (address == 0x4030) {
    uint8_t value = c.diskIrq ? 0x02 : 0x00;
    c.diskIrq = false;  // reading the status acknowledges the IRQ
    return value;
  }
  if (address >= 0x6000 && address < 0xE000) return c.prgRam[address - 0x6000];
  return 0;
}

void busWrite(MenuConsole& c, uint16_t address, uint8_t value) {
  if (address < 0x0800) {
    c.ram[address] = value;
    return;
  }
  if (address >= 0x2000 && address <= 0x2007) {
    ppuWrite(c, address & 7, value);
    return;
  }
  if (address == 0x4016) {
    bool strobe = value & 1;
    if (strobe || c.strobe) c.shift = c.buttons;
    c.strobe = strobe;
    return;
  }
  if (address == 0x4022) {
    c.timerCtrl = value;
    return;
  }
  if (address == 0x4025) {
    c.diskCtrl = value;
    c.diskIrq = false;
    return;
  }
  fault(c, "wrote " + hex8(value) + " to " + hex16(address) + " at " + hex16(c.instructionPc), false);
}

void picture(MenuConsole& c) {
  c.shown.on = (c.mask & 0x08) != 0;
  if (!c.shown.on) return;
  c.v = c.t;
  c.shown.t = c.t;
  c.shown.fineX = c.fineX;
  c.shown.horizontal = (c.diskCtrl & 0x08) != 0;
  c.shown.ciram = c.ciram;
  c.shownFrames++;
}

// Lets time run up to cycle `now`: vertical blanks (with their NMI) and
// pictures begin.
void advance(MenuConsole& c, uint64_t now) {
  for (;;) {
    uint64_t next = c.vblankRunning ? c.nextPicture : c.nextBlank;
    if (next > now) return;
    if (!c.vblankRunning) {
      c.vblankRunning = true;
      c.vblank = true;
      c.frame++;
      c.nextPicture = c.nextBlank + kVblankCycles;
      c.nextBlank += kCyclesPerFrame;
      if (c.ctrl & 0x80) c.nmiWaiting = true;
    } else {
      c.vblankRunning = false;
      c.vblank = false;
      picture(c);
    }
  }
}

uint16_t vector(const MenuConsole& c, uint16_t address) {
  return static_cast<uint16_t>(peek(c, address) | (peek(c, static_cast<uint16_t>(address + 1)) << 8));
}

void nmi(MenuConsole& c) {
  c.nmiWaiting = false;
  uint8_t action = c.ram[0x100] >> 6;
  if (action == 0) {
    fault(c, "NMI with $0100 = $00 went to the BIOS's VINTWait return", true);
    return;
  }
  cpuInterrupt(c.cpu, vector(c, static_cast<uint16_t>(0xDFF6 + 2 * (action - 1))));
  c.cpu.cycles += kNmiDispatchCycles;
}

void irq(MenuConsole& c) {
  if ((c.ram[0x101] >> 6) != 3) {
    fault(c, "IRQ with $0101 = " + hex8(c.ram[0x101]) + " went to the BIOS's own handler", true);
    return;
  }
  cpuInterrupt(c.cpu, vector(c, 0xDFFE));
  c.cpu.cycles += kNmiDispatchCycles;
}

void writeFile(MenuConsole& c) {
  Cpu6502& cpu = c.cpu;
  uint8_t lo = c.ram[0x100 | ++cpu.s];
  uint8_t hi = c.ram[0x100 | ++cpu.s];
  uint16_t inline_ = static_cast<uint16_t>((lo | (hi << 8)) + 1);  // JSR pushed its last byte
  WriteFileCall call;
  call.place = cpu.a;
  call.diskIdAddress = vector(c, inline_);
  call.headerAddress = vector(c, static_cast<uint16_t>(inline_ + 2));
  for (int i = 0; i < 10; ++i) call.diskId.push_back(peek(c, static_cast<uint16_t>(call.diskIdAddress + i)));
  for (int i = 0; i < 17; ++i) call.header.push_back(peek(c, static_cast<uint16_t>(call.headerAddress + i)));
  call.chosen[0] = c.ram[0x300];
  call.chosen[1] = c.ram[0x301];
  call.nmiOn = (c.ctrl & 0x80) != 0;
  if (call.nmiOn) fault(c, "the file write was called with the NMI on", false);
  c.writeCalls.push_back(call);

  advance(c, cpu.cycles + static_cast<uint64_t>(kWriteFileFrames) * kCyclesPerFrame);
  cpu.cycles += static_cast<uint64_t>(kWriteFileFrames) * kCyclesPerFrame;
  c.nmiWaiting = false;  // any NMI meanwhile was the BIOS's to take

  cpu.a = c.writeFileResult;
  cpu.p = static_cast<uint8_t>((cpu.p & ~(kFlagN | kFlagZ | kFlagI)) | (cpu.a & kFlagN) |
                               (cpu.a == 0 ? kFlagZ : 0));  // the disk code leaves interrupts on
  cpu.pc = static_cast<uint16_t>(inline_ + 4);
}

void step(MenuConsole& c) {
  Cpu6502& cpu = c.cpu;
  if (c.loading) {
    uint64_t next = c.vblankRunning ? c.nextPicture : c.nextBlank;
    cpu.cycles = next;
    advance(c, next);
    if (c.nmiWaiting) {
      c.loading = false;
      c.frame = 0;
      nmi(c);
    }
    return;
  }
  if (c.nmiWaiting) {
    nmi(c);
    return;
  }
  if (c.diskIrq && (c.diskCtrl & 0x80) && !(cpu.p & kFlagI)) {
    irq(c);
    return;
  }
  if (cpu.pc >= 0xE000) {
    if (cpu.pc == kWriteFile) {
      writeFile(c);
    } else {
      fault(c, "jumped into the BIOS at " + hex16(cpu.pc), true);
    }
    return;
  }
  c.instructionPc = cpu.pc;
  if (cpuStep(cpu) == 0) {
    fault(c, cpu.error, true);
    return;
  }
  advance(c, cpu.cycles);
}

// A fixed scramble for memory the program must not rely on.
void scramble(uint8_t* data, size_t size, uint32_t seed) {
  for (size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    data[i] = static_cast<uint8_t>(seed >> 16);
  }
}

}  // namespace

Bytes menuGameList(const std::vector<MenuGame>& games) {
  Bytes list;
  for (const MenuGame& g : games) {
    list.push_back(static_cast<uint8_t>(g.sector >> 8));
    list.push_back(static_cast<uint8_t>(g.sector));
    list.insert(list.end(), g.title.begin(), g.title.end());
    list.push_back(0xFF);
  }
  list.push_back(0xFF);
  return list;
}

std::array<Bytes, 95> menuFont(const Bytes& program) {
  std::array<Bytes, 95> glyphs;
  size_t bit = 0;
  auto next = [&]() -> int {
    size_t byte = bit / 8;
    int value = byte < program.size() ? (program[byte] >> (7 - bit % 8)) & 1 : 0;
    ++bit;
    return value;
  };
  for (Bytes& glyph : glyphs) {
    uint8_t above = 0;
    for (int row = 0; row < 8; ++row) {
      if (next()) {
        int pixels = 0;
        for (int k = 0; k < 5; ++k) pixels = (pixels << 1) | next();
        above = static_cast<uint8_t>(pixels << 2);
      }
      glyph.push_back(above);
    }
  }
  return glyphs;
}

void consoleBoot(MenuConsole& c, const Bytes& program, const Bytes& list) {
  c = MenuConsole{};
  c.cpu.read = [&c](uint16_t address) { return busRead(c, address); };
  c.cpu.write = [&c](uint16_t address, uint8_t value) { busWrite(c, address, value); };
  c.program = program;
  c.glyphs = menuFont(program);

  // What the BIOS and the machine leave behind: the program must set up
  // whatever it shows and uses.
  scramble(c.ram.data(), c.ram.size(), 1);
  scramble(c.prgRam.data(), c.prgRam.size(), 2);
  scramble(c.chr.data(), c.chr.size(), 3);
  scramble(c.ciram.data(), c.ciram.size(), 4);
  scramble(c.palette.data(), c.palette.size(), 5);
  c.ram[0x100] = 0xC0;  // the BIOS's reset value: the NMI through $DFFA
  c.ram[0x101] = 0x40;  // IRQs to the BIOS's disk transfer
  c.ram[0xFA] = 0xEE;
  c.ram[0xFE] = 0x1E;
  c.ram[0xFF] = 0x10;
  c.ctrl = 0x10;
  c.mask = 0x1E;
  c.diskCtrl = 0xEE;  // a transfer running, its IRQ on, horizontal mirroring
  c.diskIrq = true;

  // The side's files where the BIOS loads them.
  c.ram[0x300] = 0x00;
  c.ram[0x301] = 0x00;
  for (size_t i = 0; i < list.size() && kListAddress - 0x6000 + i < c.prgRam.size(); ++i)
    c.prgRam[kListAddress - 0x6000 + i] = list[i];
  for (size_t i = 0; i < program.size() && kProgramAddress - 0x6000 + i < c.prgRam.size(); ++i)
    c.prgRam[kProgramAddress - 0x6000 + i] = program[i];

  c.cpu.pc = kLoaderPc;
  c.cpu.s = 0xF0;
  c.cpu.p = kFlagU;  // the loader runs with interrupts enabled
  c.cpu.cycles = 0;
  c.vblankRunning = false;
  c.nextBlank = 20000;
  c.instructionPc = kLoaderPc;
  ppuWrite(c, 0, 0x90);  // file 4

  for (int i = 0; i < 8 && c.loading && !c.stopped; ++i) step(c);
  if (c.loading) fault(c, "the boot NMI never came", true);
}

bool consoleRunFrames(MenuConsole& c, int frames) {
  int until = c.frame + frames;
  while (c.frame < until && !c.stopped) step(c);
  return !c.stopped;
}

bool consolePress(MenuConsole& c, uint8_t buttons, int hold, int after) {
  c.buttons = buttons;
  bool ok = consoleRunFrames(c, hold);
  c.buttons = 0;
  return ok && consoleRunFrames(c, after);
}

std::vector<std::string> consoleScreen(const MenuConsole& c) {
  std::vector<std::string> rows(30);
  if (!c.shown.on) return rows;
  int table = (c.shown.t >> 10) & 3;
  int originX = (table & 1) * 256 + (c.shown.t & 0x1F) * 8 + c.shown.fineX;
  int originY = (table >> 1) * 240 + ((c.shown.t >> 5) & 0x1F) * 8 + ((c.shown.t >> 12) & 7);
  for (int r = 0; r < 30; ++r) {
    for (int col = 0; col < 32; ++col) {
      int px = (originX + col * 8) % 512;
      int py = (originY + r * 8) % 480;
      int page = tablePage(c.shown.horizontal, (py / 240) * 2 + px / 256);
      int tx = (px % 256) / 8, ty = (py % 240) / 8;
      const uint8_t* nt = c.shown.ciram.data() + page * 0x400;
      uint8_t tile = nt[ty * 32 + tx];
      int shift = ((ty % 4) / 2) * 4 + ((tx % 4) / 2) * 2;
      int palette = (nt[0x3C0 + (ty / 4) * 8 + tx / 4] >> shift) & 3;
      bool visible = (c.palette[palette * 4 + 1] & 0x3F) != (c.palette[0] & 0x3F);
      const uint8_t* pattern = c.chr.data() + tile * 16;
      char ch = '\x01';
      bool lowOnly = true;
      for (int k = 8; k < 16; ++k) lowOnly = lowOnly && pattern[k] == 0;
      for (int g = 0; g < 95 && lowOnly; ++g) {
        if (std::equal(c.glyphs[g].begin(), c.glyphs[g].end(), pattern)) {
          bool blank = true;
          for (uint8_t row : c.glyphs[g]) blank = blank && row == 0;
          if (blank || visible) ch = static_cast<char>(0x20 + g);
          break;
        }
      }
      rows[r].push_back(ch);
    }
  }
  return rows;
}
