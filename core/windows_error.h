#pragma once
// Windows only: the system's text for an error code.

#include <string>

// The text FormatMessage gives for code, in UTF-8, cut at its first line
// break; "Windows error N." when the system has none.
std::string windowsErrorText(unsigned long code);
