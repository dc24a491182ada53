#include "device/update_journal.h"

#include <zlib.h>

#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/paths.h"
#include "core/text.h"
#include "disk/file_save.h"

namespace {

constexpr char kMagic[4] = {'L', 'K', 'U', 'J'};
constexpr uint8_t kFormat = 1;
// A journal holds at most the backup, block 0 and one sector, with room to spare.
constexpr size_t kMostBytes = 1 << 20;

std::mutex folderLock;
std::string folderPath;

void put8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  put32(out, static_cast<uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

struct Reader {
  const std::vector<uint8_t>& in;
  size_t at = 0;
  bool ok = true;
  uint8_t get8() {
    if (at + 1 > in.size()) return ok = false, 0;
    return in[at++];
  }
  uint32_t get32() {
    if (at + 4 > in.size()) return ok = false, 0;
    uint32_t v = in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (uint32_t{in[at + 3]} << 24);
    at += 4;
    return v;
  }
  std::vector<uint8_t> getBytes() {
    uint32_t n = get32();
    if (!ok || n > in.size() - at) return ok = false, std::vector<uint8_t>{};
    std::vector<uint8_t> out(in.begin() + at, in.begin() + at + n);
    at += n;
    return out;
  }
};

uint32_t checksum(const uint8_t* data, size_t count) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), data, static_cast<uInt>(count)));
}

std::vector<uint8_t> encode(const UpdateJournal& j) {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  put8(out, kFormat);
  put8(out, static_cast<uint8_t>(j.stage));
  put8(out, j.oldFirmware);
  put8(out, j.oldLayout);
  putBytes(out, std::vector<uint8_t>(j.serial.begin(), j.serial.end()));
  putBytes(out, j.backup);
  putBytes(out, j.block0);
  put32(out, static_cast<uint32_t>(j.block0Target));
  put32(out, j.pendingAddress);
  putBytes(out, j.pendingSector);
  put32(out, checksum(out.data(), out.size()));
  return out;
}

bool decode(const std::vector<uint8_t>& in, UpdateJournal& j) {
  if (in.size() < 12 || std::memcmp(in.data(), kMagic, 4) != 0) return false;
  size_t body = in.size() - 4;
  Reader tail{in, body};
  if (tail.get32() != checksum(in.data(), body)) return false;
  Reader r{in, 4};
  if (r.get8() != kFormat) return false;
  uint8_t stage = r.get8();
  j.oldFirmware = r.get8();
  j.oldLayout = r.get8();
  std::vector<uint8_t> serial = r.getBytes();
  j.serial.assign(serial.begin(), serial.end());
  j.backup = r.getBytes();
  j.block0 = r.getBytes();
  j.block0Target = static_cast<int32_t>(r.get32());
  j.pendingAddress = r.get32();
  j.pendingSector = r.getBytes();
  if (!r.ok || r.at != body || stage > static_cast<uint8_t>(UpdateStage::Converted)) return false;
  j.stage = static_cast<UpdateStage>(stage);
  return true;
}


}  // namespace

void setJournalFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(folderLock);
  folderPath = folder;
}

std::string defaultJournalFolder() {
  QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty()) return {};
  return (data + QStringLiteral("/Lorikeet")).toStdString();
}

std::string journalFolder() {
  std::lock_guard<std::mutex> lock(folderLock);
  return folderPath;
}

namespace {

// A file of this gadget's in the journal folder; empty when there is none.
std::string fileInJournalFolder(const std::string& prefix, const std::string& serial, const char* extension) {
  std::string folder = journalFolder();
  if (folder.empty()) return {};
  return utf8Of(pathOf(folder) / pathOf(prefix + serialFileName(serial) + extension));
}

}  // namespace

std::string journalPath(const std::string& serial) { return fileInJournalFolder("update-", serial, ".journal"); }

bool loadUpdateJournal(const std::string& serial, UpdateJournal& journal, std::string& error) {
  error.clear();
  std::string path = journalPath(serial);
  if (path.empty()) return false;
  std::FILE* f = openFile(path, "rb");
  if (!f) {
    if (errno != ENOENT) error = "The firmware update's journal " + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kMostBytes)
    bytes.insert(bytes.end(), chunk, chunk + got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  UpdateJournal read;
  if (failed || bytes.size() > kMostBytes || !decode(bytes, read) || read.serial != serial) {
    error = "The firmware update's journal " + path + " is damaged; it is left in place.";
    return false;
  }
  journal = std::move(read);
  return true;
}

bool saveUpdateJournal(const UpdateJournal& journal, std::string& error) {
  std::string path = journalPath(journal.serial);
  if (path.empty()) {
    error = "No folder is set for the firmware update's journal.";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(pathOf(path).parent_path(), ec);
  std::vector<uint8_t> bytes = encode(journal);
  FileSave save;
  if (!beginSave(save, path) || !saveBytes(save, bytes.data(), bytes.size()) || !finishSave(save, path)) {
    abandonSave(save);
    error = "The firmware update's journal " + path + " cannot be written: " + save.error;
    return false;
  }
  return true;
}

bool removeUpdateJournal(const std::string& serial, std::string& error) {
  std::string path = journalPath(serial);
  if (path.empty()) return true;
  std::error_code ec;
  std::filesystem::remove(pathOf(path), ec);
  if (!ec) return true;
  error = "The firmware update's journal " + path + " cannot be removed: " + ec.message();
  return false;
}

bool updateJournalExists(const std::string& serial) {
  std::string path = journalPath(serial);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(pathOf(path), ec);
}

namespace {

std::string menuMarkerPath(const std::string& serial) { return fileInJournalFolder("menu-", serial, ".pending"); }

}  // namespace

bool markMenuPending(const std::string& serial, std::string& error) {
  std::string path = menuMarkerPath(serial);
  if (path.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(pathOf(path).parent_path(), ec);
  FileSave save;
  const uint8_t text[] = "menu to be rewritten\n";
  if (beginSave(save, path) && saveBytes(save, text, sizeof text - 1) && finishSave(save, path)) return true;
  error = "The note " + path + " cannot be written: " + save.error;
  abandonSave(save);
  return false;
}

void clearMenuPending(const std::string& serial) {
  std::string path = menuMarkerPath(serial);
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove(pathOf(path), ec);
}

bool menuPending(const std::string& serial) {
  std::string path = menuMarkerPath(serial);
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(pathOf(path), ec);
}
