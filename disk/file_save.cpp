#include "disk/file_save.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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
  std::filesystem::file_status old = std::filesystem::status(target, ec);
  if (ec || !std::filesystem::exists(old)) return true;
  std::filesystem::permissions(save.temporary, old.permissions(), ec);
  if (ec) return fail(save, ec);
#ifndef _WIN32
  struct stat info;
  // Only root may give a file away; anyone else keeps their own.
  if (::stat(target.c_str(), &info) == 0 && ::chown(save.temporary.c_str(), info.st_uid, info.st_gid) != 0 &&
      errno != EPERM)
    return fail(save, errno);
#endif
  return true;
}

}  // namespace

std::string saveTarget(const std::string& path) {
  std::filesystem::path target = path;
  // A bounded walk: a loop of links ends where it began to repeat.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(target, ec)) break;
    std::filesystem::path next = std::filesystem::read_symlink(target, ec);
    if (ec) break;
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return target.string();
}

bool fileIsReadOnly(const std::string& path) {
  std::string target = saveTarget(path);
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) return false;
#ifndef _WIN32
  return ::access(target.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
#else
  auto perms = std::filesystem::status(target, ec).permissions();
  return !ec && (perms & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
#endif
}

bool beginSave(FileSave& save, const std::string& path) {
  abandonSave(save);
  save.error.clear();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = temporaryName(saveTarget(path));
    // "x": never take over a file that is already there.
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), "wbx");
    if (file) {
      save.file = file;
      save.temporary = name;
      return true;
    }
    if (errno != EEXIST) return fail(save, errno);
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
  errno = 0;
  if (std::fflush(save.file) != 0 && ok) ok = fail(save, errno ? errno : EIO);
  // On the disk before the rename: a power cut must not leave the new name
  // on a file whose bytes never arrived.
#ifndef _WIN32
  errno = 0;
  if (ok && fsync(fileno(save.file)) != 0) ok = fail(save, errno ? errno : EIO);
#endif
  errno = 0;
  if (std::fclose(save.file) != 0 && ok) ok = fail(save, errno ? errno : EIO);
  save.file = nullptr;
  std::string replaced = saveTarget(target);
  if (ok) ok = keepIdentity(save, replaced);
  if (ok) {
    std::error_code ec;
    std::filesystem::rename(save.temporary, replaced, ec);
    if (ec) ok = fail(save, ec);
  }
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(save.temporary, ignored);
  }
  save.temporary.clear();
  return ok;
}

void abandonSave(FileSave& save) {
  if (save.file) std::fclose(save.file);
  save.file = nullptr;
  if (!save.temporary.empty()) {
    std::error_code ignored;
    std::filesystem::remove(save.temporary, ignored);
  }
  save.temporary.clear();
}
