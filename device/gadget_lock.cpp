#include "device/gadget_lock.h"

#include <mutex>
#include <string>

#include "core/text.h"
#include "device/lock_file.h"

namespace {

struct LockState {
  std::mutex mutex;
  std::string folder;
  std::string serial;  // the serial whose lock is held, empty when none
  std::string error;
  GadgetLockFile file;
};

LockState& lockState() {
  static LockState state;
  return state;
}

std::string lockPath(const std::string& folder, const std::string& serial) {
  return folder + "/lorikeet-" + serialFileName(serial) + ".lock";
}

void release(LockState& s) {
  releaseLockFile(s.file);
  s.serial.clear();
}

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

std::string defaultLockFolder() { return systemLockFolder(); }

bool lockGadget(const std::string& serial) {
  LockState& s = lockState();
  std::lock_guard<std::mutex> guard(s.mutex);
  if (!s.serial.empty() && s.serial == serial) return true;
  release(s);
  std::string folder = s.folder.empty() ? defaultLockFolder() : s.folder;
  if (!takeLockFile(s.file, lockPath(folder, serial), serial, s.error)) return false;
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
