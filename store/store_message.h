#pragma once
// The few store messages the user must see at once: a warning with an OK
// button, asked through the port the store works for. Without anyone to
// answer it (tests, a port with no questions) the text goes to the trace.

#include <string>

#include "core/port.h"

// Returns once the user has closed the box.
void storeWarning(const Port& port, const std::string& text, const std::string& caption);
