#pragma once
// A virtual gadget whose state lives in a folder, for running the program
// without the hardware.
//
// Besides flash.bin (the flash) and disk.fds (the drive's disk) the folder
// may hold, for trying situations the hardware would give:
// - a flash.bin of another size (a power of two from 512 KB to 16 MB): the
//   gadget has a chip of that size instead of the usual 16 MB one;
// - release: the firmware the gadget runs, as its USB release number in hex
//   (layout version, then firmware version: "0302"); the gadget writes the
//   new one there when it installs a firmware;
// - unplugged: a program started with this file there finds no gadget on
//   the bus;
// - faults: requests that fail, one a line, counted from the program's
//   start (1 the first request it makes of the gadget): "refuse K" (the
//   gadget answers that request K failed and does nothing), "refuse K-M"
//   (every request from K to M), "unplug K" (the gadget is pulled out at
//   request K); blank lines and lines starting with # are skipped.

#include <string>

// Creates the folder if needed, loads or creates its flash image and the
// drive's disk, and makes the virtual gadget the HID backend, in real time.
// False with a reason, without touching the HID backend.
bool startVirtualGadget(const std::string& folder, std::string& error);
