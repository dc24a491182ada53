#include "device/update_journal.h"

#include <zlib.h>

#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "core/file_system.h"
#include "core/paths.h"
#include "core/text.h"
#include "disk/file_save.h"

namespace {

constexpr char kMagic[4] = {'L', 'K', 'U', 'J'};
constexpr uint8_t kFormat = 1;
// A journal holds at most the backup, block 0 and one sector, with room to spare.
constexpr size_t kMostBytes = 1 << 20;
// Journals set aside beside one name; more means something keeps spoiling them.
constexpr int kMostSetAside = 999;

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

// The fields in the order the file keeps them, each read as far as the
// bytes allow: a damaged journal is read up to where it stops making sense,
// and reading tells where that is and why.
bool decodeAsFarAsPossible(const std::vector<uint8_t>& in, JournalReading& reading) {
  UpdateJournal& j = reading.journal;
  auto stop = [&reading](size_t at, const std::string& why) {
    reading.stopsAt = at;
    reading.stop = why;
    return false;
  };
  if (in.size() < 4 || std::memcmp(in.data(), kMagic, 4) != 0)
    return stop(0, "it does not start as a journal does (LKUJ)");
  Reader r{in, 4};
  if (uint8_t format = r.get8(); !r.ok || format != kFormat)
    return stop(4, r.ok ? "its format " + std::to_string(format) + " is not one the tool knows" : "it ends there");
  uint8_t stage = r.get8();
  if (!r.ok) return stop(r.at, "it ends there");
  if (stage > static_cast<uint8_t>(UpdateStage::Converted))
    return stop(5, "its stage " + std::to_string(stage) + " is not one the tool knows");
  j.stage = static_cast<UpdateStage>(stage);
  reading.stageRead = true;
  j.oldFirmware = r.get8();
  j.oldLayout = r.get8();
  if (!r.ok) return stop(r.at, "it ends before the old firmware and layout");
  reading.versionsRead = true;
  size_t at = r.at;
  std::vector<uint8_t> serial = r.getBytes();
  if (!r.ok) return stop(at, "the serial number's length runs past the end");
  j.serial.assign(serial.begin(), serial.end());
  reading.serialRead = true;
  at = r.at;
  j.backup = r.getBytes();
  if (!r.ok) return stop(at, "the copy of the displaced flash runs past the end");
  reading.backupRead = true;
  at = r.at;
  j.block0 = r.getBytes();
  j.block0Target = static_cast<int32_t>(r.get32());
  if (!r.ok) return stop(at, "the copy of block 0 runs past the end");
  reading.block0Read = true;
  at = r.at;
  j.pendingAddress = r.get32();
  j.pendingSector = r.getBytes();
  if (!r.ok) return stop(at, "the sector being rewritten runs past the end");
  reading.pendingRead = true;
  at = r.at;
  uint32_t sum = r.get32();
  if (!r.ok) return stop(at, "it ends before its checksum");
  if (r.at != in.size()) return stop(r.at, std::to_string(in.size() - r.at) + " bytes follow its checksum");
  if (sum != checksum(in.data(), at)) return stop(at, "its checksum does not match: some byte was changed");
  return true;
}

// The file's bytes; false with the reason when it cannot be read, and
// missing set when there is no such file.
bool readJournalBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, bool& missing) {
  std::FILE* f = openFile(path, "rb");
  if (!f) {
    missing = errno == ENOENT;
    error = std::string("it cannot be opened: ") + std::strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() <= kMostBytes)
    bytes.insert(bytes.end(), chunk, chunk + got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) error = "it cannot be read to its end";
  return !failed;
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
  JournalReading reading;
  if (!readUpdateJournal(serial, reading)) return false;
  if (!reading.readable()) {
    error = damagedJournalText(reading);
    return false;
  }
  journal = std::move(reading.journal);
  return true;
}

bool readUpdateJournal(const std::string& serial, JournalReading& reading) {
  reading = JournalReading{};
  reading.path = journalPath(serial);
  if (reading.path.empty()) return false;
  std::vector<uint8_t> bytes;
  bool missing = false;
  if (!readJournalBytes(reading.path, bytes, reading.stop, missing)) {
    if (missing) {
      reading.stop.clear();
      return false;
    }
    reading.found = true;
    return true;
  }
  reading.found = true;
  reading.fileBytes = bytes.size();
  if (bytes.size() > kMostBytes) {
    reading.stop = "it is larger than any journal the tool writes";
    return true;
  }
  if (decodeAsFarAsPossible(bytes, reading) && reading.journal.serial != serial) {
    reading.stopsAt = bytes.size();
    reading.stop = "it is the journal of " + reading.journal.serial + ", not of " + serial;
  }
  return true;
}

std::string damagedJournalText(const JournalReading& reading) {
  return "The firmware update's journal " + reading.path + " is damaged (" + reading.stop +
         "): the saved state of the interrupted update cannot be read, so the update cannot be finished from it "
         "and the library stays held. The journal is left in place.";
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

const char* updateStageName(UpdateStage stage) {
  switch (stage) {
    case UpdateStage::Started: return "started";
    case UpdateStage::ImageWritten: return "image written";
    case UpdateStage::Installed: return "installed";
    case UpdateStage::Restored: return "displaced flash put back";
    case UpdateStage::BlockPlaced: return "old block 0 placed";
    case UpdateStage::Converted: return "library converted";
  }
  return "unknown";
}

std::string setAsideName(const std::string& serial) {
  const std::string path = journalPath(serial);
  for (int n = 1; !path.empty() && n <= kMostSetAside; ++n) {
    std::string target = path + ".damaged-" + std::to_string(n);
    std::error_code ec;
    if (!std::filesystem::exists(pathOf(target), ec)) return target;
  }
  return {};
}

bool setAsideUpdateJournal(const std::string& serial, std::string& keptAs, std::string& error) {
  const std::string path = journalPath(serial);
  if (path.empty()) {
    error = "No folder is set for the firmware update's journal.";
    return false;
  }
  // The first free number: a journal set aside before is never replaced.
  for (int n = 1; n <= kMostSetAside; ++n) {
    std::string target = path + ".damaged-" + std::to_string(n);
    std::error_code ec;
    if (std::filesystem::exists(pathOf(target), ec)) continue;
    std::string why;
    if (renameWithoutReplacing(path, target, why)) {
      keptAs = target;
      return true;
    }
    // Taken between the look and the move: the next number.
    if (std::filesystem::exists(pathOf(target), ec)) continue;
    error = "The firmware update's journal " + path + " cannot be moved to " + target + ": " + why;
    return false;
  }
  error = "The firmware update's journal " + path + " cannot be set aside: " + std::to_string(kMostSetAside) +
          " journals are set aside beside it already.";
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
