// The disk in the drive kept as an FDS file that a user can see and replace.

#include <filesystem>
#include <fstream>

#include "gadget/gadget_state.h"

namespace gadget {
namespace {

int64_t modificationTime(const std::string& path) {
  std::error_code ec;
  auto time = std::filesystem::last_write_time(path, ec);
  return ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
}

}  // namespace

void loadDiskFile(State& s) {
  if (s.diskFile.empty()) return;
  std::ifstream in(s.diskFile, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  if (!in && file.empty()) {
    // No disk yet: a blank two-sided one, kept at once.
    insertBlankDisk(2);
    saveDiskFile(s);
    return;
  }
  size_t first = (!file.empty() && file[0] == 'F') ? 16 : 0;
  std::vector<std::vector<uint8_t>> sides;
  for (size_t at = first; at < file.size() && sides.size() < 16; at += kFdsSideBytes) {
    size_t n = std::min<size_t>(kFdsSideBytes, file.size() - at);
    sides.emplace_back(file.begin() + at, file.begin() + at + n);
  }
  if (sides.empty()) sides.emplace_back(kFdsSideBytes, 0);
  int side = s.disk.current;
  insertDisk(sides);
  if (side < static_cast<int>(s.disk.sides.size())) s.disk.current = side;
  s.diskFileTime = modificationTime(s.diskFile);
}

void saveDiskFile(State& s) {
  if (s.diskFile.empty()) return;
  std::vector<uint8_t> file = {'F', 'D', 'S', 0x1A, static_cast<uint8_t>(s.disk.sides.size())};
  file.resize(16, 0);
  for (const DiskSideTrack& side : s.disk.sides) {
    std::vector<uint8_t> fds = decodeSide(side);
    file.insert(file.end(), fds.begin(), fds.end());
  }
  std::string temporary = s.diskFile + ".new";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  std::error_code ec;
  std::filesystem::rename(temporary, s.diskFile, ec);
  s.diskFileTime = modificationTime(s.diskFile);
}

void reloadDiskFileIfChanged(State& s) {
  if (s.diskFile.empty() || modificationTime(s.diskFile) == s.diskFileTime) return;
  loadDiskFile(s);
}

}  // namespace gadget
