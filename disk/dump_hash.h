#pragma once
// The hashes that identify a dump: CRC32, MD5 and SHA-1, of each side of an
// FDS image and of all its sides together, always over the sides without
// the file's 16-byte header, so that a dump hashes alike with or without it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DumpHashes {
  uint64_t size = 0;
  std::string crc32;  // lower-case hex digits: 8, 32 and 40 of them
  std::string md5;
  std::string sha1;
};

DumpHashes hashBytes(const uint8_t* data, size_t length);

// An FDS image's sides, headerless, 65,500 bytes each and back to back; a
// QD image's sides as the file holds them, 65,536 bytes each. A file that
// ends inside its last side reads as zeros there, as it loads.
struct FdsDump {
  std::vector<uint8_t> sides;
  int count = 0;
  int sideSize = 65500;
  std::vector<std::string> warnings;  // readFdsDump: what the file lacks (imageDataWarnings)
};

// False with the reason when file holds no FDS or QD side.
bool fdsDumpOf(const std::vector<uint8_t>& file, FdsDump& dump, std::string& error);
// The same for the file at path (UTF-8); the reason names the path.
bool readFdsDump(const std::string& path, FdsDump& dump, std::string& error);

struct DumpReport {
  std::vector<DumpHashes> sides;
  DumpHashes whole;  // every side, in the file's order
};
DumpReport hashDump(const FdsDump& dump);

// The sides of a QD dump as FDS sides (checksums dropped), so that a DAT of
// FDS dumps knows it too; false for a dump that is FDS already.
bool fdsFormOf(const FdsDump& dump, FdsDump& fds);

// The report as lines of text, each side under its letter (A the first
// side of the file), then the whole.
std::vector<std::string> dumpReportLines(const DumpReport& report);
