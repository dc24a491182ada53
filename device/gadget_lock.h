#pragma once

#include <string>

// One program per gadget: the window and the command line each take a lock
// named after the gadget's serial number before they work on it, so neither
// can allocate, erase or write what the other is writing. The operating
// system drops the lock when its program ends, however it ends, so a lock
// left by a crashed program is taken over without asking.

// The folder the lock files go in: the user's runtime folder (on Windows
// the user's local application data), or the virtual gadget's own folder,
// so two virtual gadgets never share a lock.
void setLockFolder(const std::string& folder);
std::string defaultLockFolder();
std::string lockFolder();

// Takes the lock for this serial, keeping it until another serial is locked
// or the program ends. Locking the serial already held succeeds at once.
// False when another program holds it; lockError() then says which.
bool lockGadget(const std::string& serial);
const char* lockError();

// Lets go of any lock held; tests call it.
void releaseGadgetLock();
