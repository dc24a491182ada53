// UTF-8 names on Windows: the system's calls take UTF-16, and long names
// need the "\\?\" prefix.

#include <windows.h>
#include <shellapi.h>

#include "core/paths.h"
#include "core/text.h"

namespace {

std::wstring wideOf(const std::string& utf8) {
  std::u16string units = utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// CreateDirectory refuses more than 248 characters without the prefix,
// the other calls more than 260.
constexpr size_t kLongName = 248;

bool isDriveAbsolute(const std::wstring& name) {
  return name.size() >= 3 && name[1] == L':' && (name[2] == L'\\' || name[2] == L'/');
}

}  // namespace

std::filesystem::path pathOf(const std::string& utf8) {
  std::wstring name = wideOf(utf8);
  if (name.size() < kLongName || !isDriveAbsolute(name)) return std::filesystem::path(name);
  // The prefix turns off the system's reading of the name: its '/', '.' and
  // '..' must be resolved here.
  std::wstring normal = std::filesystem::path(name).lexically_normal().make_preferred().wstring();
  return std::filesystem::path(L"\\\\?\\" + normal);
}

std::string environmentText(const char* name) {
  const wchar_t* value = _wgetenv(wideOf(name).c_str());
  return value ? wideToUtf8(value) : "";
}

std::FILE* openFile(const std::string& utf8, const char* mode) {
  std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(pathOf(utf8).c_str(), wideMode.c_str());
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!words) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(wideToUtf8(words[i]));
  LocalFree(words);
  return arguments;
}
