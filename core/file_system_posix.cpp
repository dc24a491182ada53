// Saving files on POSIX systems.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_system.h"

namespace {

bool failWith(std::string& error, int code) {
  error = code ? std::strerror(code) : "Unknown error";
  return false;
}

}  // namespace

std::FILE* createNewFile(const std::string& name, bool& exists, std::string& error) {
  exists = false;
  errno = 0;
  // "x": never take over a file that is already there.
  std::FILE* file = std::fopen(name.c_str(), "wbx");
  if (file) return file;
  exists = errno == EEXIST;
  failWith(error, errno);
  return nullptr;
}

bool flushToDisk(std::FILE* file, std::string& error) {
  errno = 0;
  if (std::fflush(file) != 0) return failWith(error, errno ? errno : EIO);
  errno = 0;
  if (fsync(fileno(file)) != 0) return failWith(error, errno ? errno : EIO);
  return true;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  if (!ec) return true;
  error = ec.message();
  return false;
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  // A link fails where a file is: unlike a rename it never replaces one.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = errno == EEXIST ? to + " exists" : std::strerror(errno);
    return false;
  }
  if (::unlink(from.c_str()) != 0) {
    error = std::strerror(errno);
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool keepOwner(const std::string& newFile, const std::string& replaced, std::string& error) {
  struct stat info;
  // Only root may give a file away; anyone else keeps their own.
  if (::stat(replaced.c_str(), &info) == 0 && ::chown(newFile.c_str(), info.st_uid, info.st_gid) != 0 &&
      errno != EPERM)
    return failWith(error, errno);
  return true;
}

bool isReadOnly(const std::string& name) {
  return ::access(name.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM);
}
