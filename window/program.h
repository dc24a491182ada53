#pragma once
// The program entry without its message loop, so tests can start the tool.

#include "device/connection.h"

// Opens the gadget on connection; without one shows "Device not found." and
// returns 0. With one creates the main window with the Flash page, which
// keeps the connection, and returns -1: the caller runs the message loop. A
// window that refused to be created gives 0.
int startProgram(const ConnectionRef& connection);

// The caption of the not-found box when the other device is present; kept
// scrambled in the program.
const char* builtInCaption();
