#include "core/paths.h"

#include <system_error>

namespace {

char8_t asciiLower(char8_t c) { return c >= u8'A' && c <= u8'Z' ? static_cast<char8_t>(c + 32) : c; }

bool sameIgnoringCase(const std::u8string& a, const std::u8string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

}  // namespace

bool fileExists(const std::string& utf8) {
  std::error_code ec;
  return std::filesystem::exists(pathOf(utf8), ec);
}

std::string utf8Of(const std::filesystem::path& path) {
  std::u8string name = path.u8string();
  std::string text(name.begin(), name.end());
  // The prefix core/paths_windows.cpp gives long names is no part of them.
  if (text.rfind("\\\\?\\", 0) == 0 && text.size() > 6 && text[5] == ':') text.erase(0, 4);
  return text;
}

std::string listedName(const std::string& utf8) {
  std::filesystem::path path = pathOf(utf8);
  std::u8string wanted = path.filename().u8string();
  std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  std::filesystem::directory_iterator entries(folder.empty() ? std::filesystem::path(".") : folder, ec);
  std::u8string found;
  for (; !ec && entries != std::filesystem::directory_iterator(); entries.increment(ec)) {
    std::u8string name = entries->path().filename().u8string();
    if (name == wanted) return utf8;
    if (found.empty() && sameIgnoringCase(name, wanted)) found = name;
  }
  // The listed name takes the place of the given one's last part, which is
  // the given text's end unless its bytes were not UTF-8.
  std::string given(wanted.begin(), wanted.end());
  if (found.empty() || !utf8.ends_with(given)) return utf8;
  return utf8.substr(0, utf8.size() - given.size()) + std::string(found.begin(), found.end());
}
