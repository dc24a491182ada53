#pragma once
// A virtual gadget whose state lives in a folder, for running the program
// without the hardware.

#include <string>

// Creates the folder if needed, loads or creates its flash image and makes
// the virtual gadget the HID backend, in real time. False with a reason.
bool startVirtualGadget(const std::string& folder, std::string& error);
