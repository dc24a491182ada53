#include "disk/dump_hash.h"

#include <zlib.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "disk/image_files.h"
#include "disk/image_sides.h"
#include "disk/qd_image.h"
#include "disk/side.h"

namespace {

std::string hexOf(const QByteArray& digest) { return digest.toHex().toStdString(); }

std::string digestOf(QCryptographicHash::Algorithm algorithm, const uint8_t* data, size_t length) {
  QByteArrayView view(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
  return hexOf(QCryptographicHash::hash(view, algorithm));
}

uint32_t crc32Of(const uint8_t* data, size_t length) {
  // zlib takes at most 4 GB a call; sides are far smaller, but the loop costs nothing.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    uInt part = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    crc = crc32(crc, data, part);
    data += part;
    length -= part;
  }
  return static_cast<uint32_t>(crc);
}

void addHashLines(std::vector<std::string>& lines, const std::string& label, const DumpHashes& hashes) {
  char line[128];
  // The hashes line up under the longest label, "disk 9 side B".
  std::snprintf(line, sizeof line, "%-14s CRC32 %s  (%llu bytes)", label.c_str(), hashes.crc32.c_str(),
                static_cast<unsigned long long>(hashes.size));
  lines.push_back(line);
  lines.push_back("               MD5   " + hashes.md5);
  lines.push_back("               SHA-1 " + hashes.sha1);
}

}  // namespace

DumpHashes hashBytes(const uint8_t* data, size_t length) {
  DumpHashes hashes;
  hashes.size = length;
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", crc32Of(data, length));
  hashes.crc32 = crc;
  hashes.md5 = digestOf(QCryptographicHash::Md5, data, length);
  hashes.sha1 = digestOf(QCryptographicHash::Sha1, data, length);
  return hashes;
}

bool fdsDumpOf(const std::vector<uint8_t>& file, FdsDump& dump, std::string& error) {
  const int length = static_cast<int>(file.size());
  dump = {};
  if (isGameDoctorHead(file.data(), length)) {
    error = "it is a Game Doctor file; hashes are taken of FDS and QD images";
    return false;
  }
  if (isQdImage(file.data(), length)) {
    dump.count = countQdSides(file.data(), length);
    dump.sideSize = kQdSideSize;
    dump.sides.assign(static_cast<size_t>(dump.count) * kQdSideSize, 0);
    std::memcpy(dump.sides.data(), file.data(), std::min(dump.sides.size(), file.size()));
    return true;
  }
  dump.count = countFdsSides(file.data(), length);
  if (dump.count == 0) {
    error = "it is not an FDS or QD image (no disk side in it)";
    return false;
  }
  const size_t first = fdsHeaderLength(file.data(), length);
  dump.sides.assign(static_cast<size_t>(dump.count) * kDiskSideSize, 0);
  std::memcpy(dump.sides.data(), file.data() + first, std::min(dump.sides.size(), file.size() - first));
  return true;
}

bool readFdsDump(const std::string& path, FdsDump& dump, std::string& error) {
  std::vector<uint8_t> file;
  if (!readWholeFile(file, path, nullptr)) {
    dump = {};
    error = "can't read " + path + " (missing, unreadable or larger than 1 MB)";
    return false;
  }
  if (fdsDumpOf(file, dump, error)) {
    dump.warnings = imageDataWarnings(file, path);
    return true;
  }
  error = path + ": " + error;
  return false;
}

DumpReport hashDump(const FdsDump& dump) {
  DumpReport report;
  for (int i = 0; i < dump.count; ++i)
    report.sides.push_back(hashBytes(dump.sides.data() + static_cast<size_t>(i) * dump.sideSize, dump.sideSize));
  report.whole = hashBytes(dump.sides.data(), dump.sides.size());
  return report;
}

bool fdsFormOf(const FdsDump& dump, FdsDump& fds) {
  fds = {};
  if (dump.sideSize != kQdSideSize || !qdFileToFds(dump.sides, fds.sides)) return false;
  fds.count = dump.count;
  return true;
}

std::vector<std::string> dumpReportLines(const DumpReport& report) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < report.sides.size(); ++i)
    addHashLines(lines, sideAtPosition(static_cast<int>(i)), report.sides[i]);
  addHashLines(lines, "All", report.whole);
  return lines;
}
