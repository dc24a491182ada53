#pragma once
// The console as the menu disk's program meets it: the 6502, 2 KB of RAM,
// the disk adapter's 32 KB of RAM with the menu side's files where the BIOS
// loads them, a PPU model (registers, 8 KB of pattern RAM, two name tables
// mirrored as $4025 says, the palette, the vertical blank and its NMI every
// 29,780 cycles), a scripted joypad, the disk adapter's control registers,
// and the BIOS: its NMI and IRQ dispatch through $0100/$0101 and the disk
// vectors, and its file write at $E239 as a stub that records each call.
//
// The program is started as the BIOS starts it: file 4 writes $90 to $2000
// while the loader is still running, and the next vertical blank's NMI goes
// through $DFFA with $0100 = $C0, interrupts enabled, the disk IRQ armed.
//
// Everything the program must not do is recorded as a fault: a write
// outside its RAM ($0000-$07FF), the PPU's registers, the joypad strobe and
// the disk adapter's $4022/$4025; a PPU update outside the vertical blank
// while the picture is drawn; a jump into the BIOS other than its file
// write; an NMI or IRQ the BIOS would hand to its own code; the file write
// with the NMI on; an undocumented opcode.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu6502.h"
#include "side_builder.h"

struct MenuGame {
  int sector;
  std::string title;
};

// File 2's data: a record per game (sector high, sector low, title, $FF),
// then the $FF that ends the list.
Bytes menuGameList(const std::vector<MenuGame>& games);

// Joypad bits in the order the pad sends them.
enum MenuButton : uint8_t {
  kButtonA = 0x01,
  kButtonB = 0x02,
  kButtonSelect = 0x04,
  kButtonStart = 0x08,
  kButtonUp = 0x10,
  kButtonDown = 0x20,
  kButtonLeft = 0x40,
  kButtonRight = 0x80,
};

// One call of the BIOS's file write.
struct WriteFileCall {
  uint8_t place = 0;  // A: the file's place on the side
  uint16_t diskIdAddress = 0;
  uint16_t headerAddress = 0;
  Bytes diskId;  // the 10 bytes at diskIdAddress
  Bytes header;  // the 17 bytes at headerAddress
  uint8_t chosen[2] = {0, 0};  // $0300-$0301 at the call
  bool nmiOn = false;          // $2000 bit 7 at the call
};

constexpr int kCyclesPerFrame = 29780;
constexpr int kVblankCycles = 2273;

struct MenuConsole {
  Cpu6502 cpu;
  std::array<uint8_t, 0x800> ram{};
  std::array<uint8_t, 0x8000> prgRam{};  // $6000-$DFFF

  // PPU
  uint8_t ctrl = 0, mask = 0;
  bool vblank = false;  // $2002 bit 7
  bool latch = false;   // the second write of $2005/$2006 is next
  uint16_t t = 0, v = 0;
  uint8_t fineX = 0, readBuffer = 0;
  std::array<uint8_t, 0x800> ciram{};
  std::array<uint8_t, 0x20> palette{};
  std::array<uint8_t, 0x2000> chr{};

  // Disk adapter
  uint8_t diskCtrl = 0, timerCtrl = 0;
  bool diskIrq = false;  // a byte transfer's IRQ waiting

  // Joypad
  uint8_t buttons = 0;  // held now
  bool strobe = false;
  uint8_t shift = 0;

  // Time: the next vertical blank and the next picture begin at these
  // cycles; between the two the blank runs.
  uint64_t nextBlank = 0, nextPicture = 0;
  bool vblankRunning = false;
  uint16_t instructionPc = 0;  // of the instruction running, for faults
  int frame = 0;        // vertical blanks since the boot NMI
  bool loading = true;  // the BIOS's loader runs, not the program
  bool nmiWaiting = false;

  // The picture the last frame showed: rendering on or off, the name
  // tables, and where the picture began in them.
  struct Shown {
    bool on = false;
    uint16_t t = 0;
    uint8_t fineX = 0;
    bool horizontal = false;
    std::array<uint8_t, 0x800> ciram{};
  } shown;
  int shownFrames = 0;  // pictures drawn with the background on
  int latestBlankWrite = 0;  // cycles into a blank of the latest PPU update in one

  Bytes program;
  std::array<Bytes, 95> glyphs;  // the program's font, 8 rows each

  uint8_t writeFileResult = 0;  // what the stub returns in A
  std::vector<WriteFileCall> writeCalls;
  std::vector<std::string> faults;
  bool stopped = false;  // a fault that ends the run
};

// The menu side loaded as the BIOS loads it (file 1 at $0300, the list at
// $6700, the program at $D8DC, then $90 into $2000), run until the boot
// NMI has entered the program.
void consoleBoot(MenuConsole& c, const Bytes& program, const Bytes& list);

// Runs until `frames` more vertical blanks have begun; false once a fault
// stopped the program.
bool consoleRunFrames(MenuConsole& c, int frames);

// Holds the buttons for `hold` frames, then lets go for `after` frames.
bool consolePress(MenuConsole& c, uint8_t buttons, int hold = 2, int after = 10);

// The last picture as 30 rows of 32 characters, each tile read back through
// the program's font; a tile that is no glyph (or shows nothing) reads as
// '\x01'. Empty rows if no picture was shown yet.
std::vector<std::string> consoleScreen(const MenuConsole& c);

// The font the program carries, decoded from its first bytes: 95 glyphs of
// 8 rows, pixels in bits 6-2.
std::array<Bytes, 95> menuFont(const Bytes& program);
