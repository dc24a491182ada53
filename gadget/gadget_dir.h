#pragma once
// A virtual gadget whose state lives in a folder, for running the program
// without the hardware.

#include <string>

// Creates the folder if needed, loads or creates its flash image and the
// drive's disk, and makes the virtual gadget the HID backend, in real time.
// False with a reason, without touching the HID backend.
bool startVirtualGadget(const std::string& folder, std::string& error);
