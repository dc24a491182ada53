#include "disk/file_save.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/file_system.h"
#include "core/paths.h"

namespace {

std::string systemReason(int error) { return error ? std::strerror(error) : "Unknown error"; }

bool fail(FileSave& save, int error) {
  if (save.error.empty()) save.error = systemReason(error);
  return false;
}

bool fail(FileSave& save, const std::error_code& error) {
  if (save.error.empty()) save.error = error.message();
  return false;
}

// A name no other save uses at the same time: a save of the same target may
// run in another process.
std::string temporaryName(const std::string& path) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(std::random_device{}()));
  return path + suffix;
}

// The new file takes the old one's permissions, and its owner where the
// system lets us; a file that was not there keeps what the folder gives.
bool keepIdentity(FileSave& save, const std::string& target) {
  std::error_code ec;
  std::filesystem::file_status old = std::filesystem::status(pathOf(target), ec);
  if (ec || !std::filesystem::exists(old)) return true;
  std::filesystem::permissions(pathOf(save.temporary), old.permissions(), ec);
  if (ec) return fail(save, ec);
  return keepOwner(save.temporary, target, save.error);
}

}  // namespace

std::string saveTarget(const std::string& path) {
  std::filesystem::path target = pathOf(path);
  // A bounded walk: a loop of links ends where it began to repeat.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) break;
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return utf8Of(target);
}

bool fileIsReadOnly(const std::string& path) {
  std::string target = saveTarget(path);
  std::error_code ec;
  if (!std::filesystem::exists(pathOf(target), ec)) return false;
  return isReadOnly(target);
}

bool beginSave(FileSave& save, const std::string& path) {
  abandonSave(save);
  save.error.clear();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = temporaryName(saveTarget(path));
    bool exists = false;
    std::FILE* file = createNewFile(name, exists, save.error);
    if (file) {
      save.file = file;
      save.temporary = name;
      return true;
    }
    if (!exists) return false;
    save.error.clear();
  }
  return fail(save, EEXIST);
}

bool saveBytes(FileSave& save, const uint8_t* data, size_t count) {
  if (!save.file || !save.error.empty()) return false;
  errno = 0;
  if (count && std::fwrite(data, 1, count, save.file) != count) return fail(save, errno ? errno : EIO);
  return true;
}

bool saveBytesAt(FileSave& save, long offset, const uint8_t* data, size_t count) {
  if (!save.file || !save.error.empty()) return false;
  errno = 0;
  if (std::fseek(save.file, offset, SEEK_SET) != 0) return fail(save, errno ? errno : EIO);
  return saveBytes(save, data, count);
}

bool finishSave(FileSave& save, const std::string& target) {
  if (!save.file) {
    if (save.error.empty()) save.error = "Nothing to save";
    return false;
  }
  bool ok = save.error.empty();
  // On the disk before the rename: a power cut must not leave the new name
  // on a file whose bytes never arrived.
  if (ok) ok = flushToDisk(save.file, save.error);
  errno = 0;
  if (std::fclose(save.file) != 0 && ok) ok = fail(save, errno ? errno : EIO);
  save.file = nullptr;
  std::string replaced = saveTarget(target);
  if (ok) ok = keepIdentity(save, replaced);
  if (ok) ok = replaceFile(save.temporary, replaced, save.error);
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(pathOf(save.temporary), ignored);
  }
  save.temporary.clear();
  return ok;
}

void abandonSave(FileSave& save) {
  if (save.file) std::fclose(save.file);
  save.file = nullptr;
  if (!save.temporary.empty()) {
    std::error_code ignored;
    std::filesystem::remove(pathOf(save.temporary), ignored);
  }
  save.temporary.clear();
}
