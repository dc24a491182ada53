// UTF-8 names where the system takes them as bytes: nothing to convert.

#include <cstdlib>

#include "core/paths.h"

std::filesystem::path pathOf(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string environmentText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::FILE* openFile(const std::string& utf8, const char* mode) { return std::fopen(utf8.c_str(), mode); }

std::vector<std::string> programArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}
