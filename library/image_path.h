#pragma once
// The length limit of an image file's path, shared by the window's pages and
// the command line.

#include <string>

// The callers keep paths in buffers of 260 UTF-16 units with the terminator:
// a longer path is refused with this text, its path in place of %s.
constexpr const char* kImagePathTooLongText = "The path is too long (more than 259 characters):\n%s";
// More than 259 UTF-16 units.
bool imagePathTooLong(const std::string& path);
std::string imagePathTooLongMessage(const std::string& path);
