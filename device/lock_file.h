#pragma once
// The lock file of device/gadget_lock.h as each system keeps it
// (device/lock_file_posix.cpp, device/lock_file_windows.cpp): the system
// drops the lock when the program ends, however it ends.

#include <cstdint>
#include <string>

struct GadgetLockFile {
  intptr_t handle = -1;  // the system's handle or descriptor; -1 when none
};

// Opens path (made if missing) and locks it for this program. False when it
// cannot, with why in error: another program's hold names that program's
// process where the system tells it.
bool takeLockFile(GadgetLockFile& lock, const std::string& path, const std::string& serial, std::string& error);
void releaseLockFile(GadgetLockFile& lock);

// Where the lock files go unless told otherwise: the user's runtime folder
// on POSIX systems, the user's local application data on Windows.
std::string systemLockFolder();
