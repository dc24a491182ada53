// Lock files on POSIX systems: an fcntl lock, which the kernel drops with
// the process.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "device/lock_file.h"

namespace {

// The holder's process number, as the kernel tells it.
long holderOf(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return probe.l_pid;
  return 0;
}

}  // namespace

bool takeLockFile(GadgetLockFile& lock, const std::string& path, const std::string& serial, std::string& error) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "The lock file " + path + " cannot be opened";
    return false;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &whole) != 0) {
    long pid = holderOf(fd);
    close(fd);
    error = "The gadget " + serial + " is in use by another Lorikeet program";
    if (pid > 0) error += " (process " + std::to_string(pid) + ")";
    return false;
  }
  // Only for a person who finds the file; the lock itself is what counts.
  std::string pid = std::to_string(static_cast<long>(getpid())) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!write(fd, pid.data(), pid.size());
  lock.handle = fd;
  return true;
}

void releaseLockFile(GadgetLockFile& lock) {
  if (lock.handle >= 0) close(static_cast<int>(lock.handle));
  lock.handle = -1;
}

std::string systemLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return runtime;
  return "/tmp";
}
