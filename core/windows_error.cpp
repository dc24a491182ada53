#include "core/windows_error.h"

#include <windows.h>

#include <iterator>

#include "core/text.h"

std::string windowsErrorText(unsigned long code) {
  wchar_t text[512] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                static_cast<DWORD>(std::size(text)), nullptr);
  if (length == 0) return "Windows error " + std::to_string(code) + ".";
  std::string utf8 = wideToUtf8(text);
  size_t lineEnd = utf8.find_first_of("\r\n");
  if (lineEnd != std::string::npos) utf8.resize(lineEnd);
  return utf8;
}
