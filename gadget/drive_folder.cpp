// The disk in the drive kept as an FDS file that a user can see and replace.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/file_system.h"
#include "core/paths.h"
#include "gadget/gadget_state.h"

namespace gadget {
namespace {

namespace fs = std::filesystem;

constexpr size_t kFileHeaderBytes = 16;
constexpr size_t kMostSides = 16;

int64_t modificationTime(const std::string& path) {
  std::error_code ec;
  auto time = fs::last_write_time(pathOf(path), ec);
  return ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
}

// The file's bytes, as many as a disk of the most sides takes; a missing
// file gives none. False with the reason.
bool readDiskBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  bytes.clear();
  std::error_code ec;
  fs::file_status status = fs::status(pathOf(path), ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec) {
    error = "cannot read the drive's disk from '" + path + "': " + ec.message();
    return false;
  }
  if (!fs::is_regular_file(status)) {
    error = "'" + path + "' is not a file, so it cannot hold the drive's disk";
    return false;
  }
  std::FILE* in = openFile(path, "rb");
  if (!in) {
    error = "cannot read the drive's disk from '" + path + "': " + std::strerror(errno);
    return false;
  }
  bytes.resize(kFileHeaderBytes + kMostSides * kFdsSideBytes);
  size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
  bool failed = std::ferror(in) != 0;
  int cause = errno;
  std::fclose(in);
  if (failed) {
    error = "cannot read the drive's disk from '" + path + "': " + std::strerror(cause);
    return false;
  }
  bytes.resize(got);
  return true;
}

std::vector<uint8_t> diskAsFile(const Disk& disk) {
  std::vector<uint8_t> file = {'F', 'D', 'S', 0x1A, static_cast<uint8_t>(disk.sides.size())};
  file.resize(kFileHeaderBytes, 0);
  for (const DiskSideTrack& side : disk.sides) {
    std::vector<uint8_t> fds = decodeSide(side);
    file.insert(file.end(), fds.begin(), fds.end());
  }
  return file;
}

// Into a temporary file beside the target, every write, the flush and the
// close checked, then put in its place: a failure leaves the old file as it
// was.
bool keepDiskBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::string temporary = path + ".new";
  std::FILE* out = openFile(temporary, "wb");
  if (!out) {
    error = "cannot keep the drive's disk in '" + path + "': " + std::strerror(errno);
    return false;
  }
  errno = 0;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  std::string cause = written ? "" : std::strerror(errno ? errno : EIO);
  if (written && !flushToDisk(out, cause)) written = false;
  errno = 0;
  if (std::fclose(out) != 0 && written) {
    written = false;
    cause = std::strerror(errno ? errno : EIO);
  }
  if (written && !replaceFile(temporary, path, cause)) written = false;
  if (!written) {
    std::error_code ignored;
    fs::remove(pathOf(temporary), ignored);
    error = "cannot keep the drive's disk in '" + path + "': " + cause;
    return false;
  }
  return true;
}

}  // namespace

bool loadDiskFile(State& s) {
  if (s.diskFile.empty()) return true;
  std::vector<uint8_t> file;
  if (!readDiskBytes(s.diskFile, file, s.diskFileError)) return false;
  if (file.empty()) {
    // No disk yet, or an empty file: a blank two-sided disk, kept at once.
    Disk before = s.disk;
    insertBlankDisk(2);
    if (!saveDiskFile(s)) {
      s.disk = before;
      return false;
    }
  } else {
    size_t first = file[0] == 'F' ? kFileHeaderBytes : 0;
    std::vector<std::vector<uint8_t>> sides;
    for (size_t at = first; at < file.size() && sides.size() < kMostSides; at += kFdsSideBytes) {
      size_t n = std::min<size_t>(kFdsSideBytes, file.size() - at);
      sides.emplace_back(file.begin() + at, file.begin() + at + n);
    }
    if (sides.empty()) sides.emplace_back(kFdsSideBytes, 0);
    insertDisk(sides);
    s.diskFileTime = modificationTime(s.diskFile);
  }
  return true;
}

bool saveDiskFile(State& s) {
  if (s.diskFile.empty()) return true;
  if (!keepDiskBytes(s.diskFile, diskAsFile(s.disk), s.diskFileError)) return false;
  s.diskFileTime = modificationTime(s.diskFile);
  return true;
}

bool reloadDiskFileIfChanged(State& s) {
  if (s.diskFile.empty() || modificationTime(s.diskFile) == s.diskFileTime) return true;
  return loadDiskFile(s);
}

}  // namespace gadget
