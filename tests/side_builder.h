#pragma once
// Synthetic but valid disk sides for tests, written from the formats'
// description, independently of the tool's codec.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct FileSpec {
  std::string name = "FILE";
  uint8_t kind = 0;  // 0 PRG, 1 CHR, 2 NT
  uint16_t load = 0x6000;
  Bytes data;
};

struct SideSpec {
  std::string game = "TEST";
  uint8_t maker = 0x01;
  uint8_t side = 0;
  uint8_t disk = 0;
  std::vector<FileSpec> files;
  int announcedFiles = -1;  // the file count block's number; -1: the real one
};

// A side with n files of the given data sizes and recognisable contents.
SideSpec sideWithFiles(const std::vector<int>& sizes, uint8_t side = 0, uint8_t disk = 0);

// The side's blocks, each as the disk holds it without its checksum.
std::vector<Bytes> sideBlocks(const SideSpec& spec);
Bytes fdsSide(const SideSpec& spec);  // 65,500 bytes, zero after the last block
Bytes gdSide(const SideSpec& spec);   // head, blocks, zero checksum slots
Bytes fdsFile(const std::vector<SideSpec>& sides, bool withHeader);
// QD: 65,536 bytes a side, each block followed by its checksum, low byte first.
Bytes qdFile(const std::vector<SideSpec>& sides);

// The track form as the tool must produce it, for comparisons.
Bytes trackOf(const SideSpec& spec, int capacity);

// A folder of its own for each test, removed by the caller's fixture.
std::string freshFolder(const std::string& name);
// Removes every folder this run made; the test program calls it at its end.
void removeRunFolder();
// Removes a test's folder and all in it, read-only files too (Windows
// removes none of those as they are).
void removeTree(const std::string& path);
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

// Flux symbols written as a string of digits, "1010000001".
Bytes symbolsFrom(const std::string& text);

// The start of every side: mark and the first 42 bits, as symbols.
extern const char* kHeaderSymbols;

// What the drive would measure reading a track: leadInBytes zero bytes, then
// the track bytes, as MFM flux intervals (in half-bit cells: 2 -> 0, 3 -> 1,
// 4 -> 2, else 3).
Bytes fluxOf(const Bytes& track, int leadInBytes = 300);

// The MFM cells of a write stream (a 0 cell is a transition) as the flux
// intervals a drive would measure reading it back.
Bytes fluxOfStream(const uint8_t* stream, int length);

// Symbols packed four to a byte as RAW files keep them, first in bits 1-0.
Bytes packRaw(const Bytes& symbols);
