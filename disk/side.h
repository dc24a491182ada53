#pragma once
// The forms of one Famicom Disk System disk side and the constants that
// describe them. Bits of every data byte pass the disk head least
// significant bit first, in every form.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Blocks back to back, without checksums or gaps.
constexpr int kDiskSideSize = 65500;
using DiskSide = std::array<uint8_t, kDiskSideSize>;

// Game Doctor side: 3 head bytes, then each block followed by a 2-byte
// checksum slot. Its length varies; it is kept as plain bytes.
constexpr int kGameDoctorHead = 3;

// The track form, from the start mark of the first block: mark, block,
// checksum, 112-byte gap, for every block; 0xFF after the data.
constexpr int kTrackAreaSize = 69376;   // in a TrackSlot
constexpr int kWriteTrackSize = 70352;  // when writing a disk
constexpr int kGapBytes = 112;

// A side as the flash store and PC Load keep it: a 256-byte header area (the
// store's side header; the decoder's lead-in gap) and the track area.
constexpr int kSlotHeaderSize = 256;
constexpr int kTrackSlotSize = kSlotHeaderSize + kTrackAreaSize;  // 0x11000
struct TrackSlot {
  uint8_t header[kSlotHeaderSize];
  uint8_t track[kTrackAreaSize];
};
static_assert(sizeof(TrackSlot) == kTrackSlotSize);

// One interval symbol per flux interval, one per byte in memory:
// 0 = 2 half-bit cells, 1 = 3, 2 = 4, 3 = anything else.
using FluxSymbols = std::vector<uint8_t>;

// MFM cells for the drive port, eight per byte, least significant first;
// a 0 cell is a flux transition.
using WriteStream = std::vector<uint8_t>;
constexpr int kLeadInBytes = 3376;

// The file-format code of the drive operations.
enum ImageFormat : int {
  kFormatFromContents = 0,
  kFormatFds = 1,
  kFormatGameDoctor = 2,
  kFormatRaw = 3,
  kFormatBin = 4,
  kFormatQd = 5,
};

// The kind of an image file or library game.
enum ImageKind : int {
  kKindFds = 0,
  kKindGameDoctorWithSaver = 1,
  kKindGameDoctor = 2,
};

// The start mark and the first 42 bits of every side as interval symbols.
constexpr int kHeaderPatternLength = 32;
extern const uint8_t headerPattern[kHeaderPatternLength];

// MFM cells of each nibble when the bit before it is 0.
extern const uint8_t mfmNibbleTable[16];

// The FDS file header; the drive read sets its side count (byte 4), which
// keeps the value of the last save.
extern const uint8_t fdsFileHeader[16];

// 0x80, 0x01, "*NINTENDO-HVC*": where a BIN file's track image begins.
extern const uint8_t binStartBytes[16];

// Block types.
constexpr uint8_t kBlockDiskInfo = 1;
constexpr uint8_t kBlockFileCount = 2;
constexpr uint8_t kBlockFileHeader = 3;
constexpr uint8_t kBlockFileData = 4;
constexpr int kDiskInfoLength = 56;
constexpr int kFileCountLength = 2;
constexpr int kFileHeaderLength = 16;

// The block checksum register run over length bytes; only the low 16 bits
// are used. A block is good when the register over the block and its stored
// checksum ends with 0 in them.
uint32_t block_crc(const uint8_t* data, int length);

// A disk information block's first bytes: 0x01, '*', 'N'.
bool startsSide(const uint8_t* block);
// A Game Doctor side: the disk information block 3 bytes in.
bool isGameDoctorHead(const uint8_t* data, int length);

// Searches symbols for headerPattern at positions below 65,536 and below
// count; -1 when it is not there.
int findHeaderPattern(const uint8_t* symbols, int count);

// The kind of a file header block's data, by the low two bits of byte 15.
const char* fileKindName(uint8_t kind);

// The side at this place of an image, counted from 0, named as every message
// of the tool names sides: "disk 1 side A", "disk 2 side B".
std::string sideAtPosition(int index);
