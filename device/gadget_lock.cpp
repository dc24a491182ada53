#include "device/gadget_lock.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "core/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

struct LockState {
  std::mutex mutex;
  std::string folder;
  std::string serial;  // the serial whose lock is held, empty when none
  std::string error;
#ifdef _WIN32
  HANDLE handle = INVALID_HANDLE_VALUE;
#else
  int fd = -1;
#endif
};

LockState& lockState() {
  static LockState state;
  return state;
}

std::string lockPath(const std::string& folder, const std::string& serial) {
  return folder + "/lorikeet-" + serialFileName(serial) + ".lock";
}

#ifdef _WIN32

void release(LockState& s) {
  if (s.handle != INVALID_HANDLE_VALUE) CloseHandle(s.handle);
  s.handle = INVALID_HANDLE_VALUE;
  s.serial.clear();
}

// Windows keeps the file open without sharing; another program's open fails
// until this one ends. Its process number is not known there.
bool take(LockState& s, const std::string& path, const std::string& serial) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    s.error = "The gadget " + serial + " is in use by another Lorikeet program";
    return false;
  }
  s.handle = h;
  return true;
}

#else

void release(LockState& s) {
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.serial.clear();
}

// The holder's process number, as it wrote it into the file.
long holderOf(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return probe.l_pid;
  return 0;
}

bool take(LockState& s, const std::string& path, const std::string& serial) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    s.error = "The lock file " + path + " cannot be opened";
    return false;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    long pid = holderOf(fd);
    close(fd);
    s.error = "The gadget " + serial + " is in use by another Lorikeet program";
    if (pid > 0) s.error += " (process " + std::to_string(pid) + ")";
    return false;
  }
  // Only for a person who finds the file; the lock itself is what counts.
  std::string pid = std::to_string(static_cast<long>(getpid())) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!write(fd, pid.data(), pid.size());
  s.fd = fd;
  return true;
}

#endif

}  // namespace

void setLockFolder(const std::string& folder) {
  LockState& s = lockState();
  std::lock_guard<std::mutex> guard(s.mutex);
  s.folder = folder;
}

std::string lockFolder() {
  LockState& s = lockState();
  std::lock_guard<std::mutex> guard(s.mutex);
  return s.folder.empty() ? defaultLockFolder() : s.folder;
}

std::string defaultLockFolder() {
#ifdef _WIN32
  const char* temp = std::getenv("TEMP");
  return temp && *temp ? temp : ".";
#else
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  return "/tmp";
#endif
}

bool lockGadget(const std::string& serial) {
  LockState& s = lockState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!s.serial.empty() && s.serial == serial) return true;
  release(s);
  std::string folder = s.folder.empty() ? defaultLockFolder() : s.folder;
  if (!take(s, lockPath(folder, serial), serial)) return false;
  s.serial = serial;
  s.error.clear();
  return true;
}

const char* lockError() {
  LockState& s = lockState();
  std::lock_guard<std::mutex> guard(s.mutex);
  thread_local std::string copy;
  copy = s.error;
  return copy.c_str();
}

void releaseGadgetLock() {
  LockState& s = lockState();
  std::lock_guard<std::mutex> guard(s.mutex);
  release(s);
  s.error.clear();
}
