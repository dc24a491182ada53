// Lock files on Windows: LockFileEx on one byte past the text, which the
// system drops with the process. The file is shared for reading and
// writing, so another program can open it and read who holds it.

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "core/windows_error.h"
#include "device/lock_file.h"

namespace {

// Far past the process number written at the start, which stays readable.
constexpr DWORD kLockedByteOffset = 0x7FFFFFF0;

HANDLE handleOf(const GadgetLockFile& lock) { return reinterpret_cast<HANDLE>(lock.handle); }

bool lockByte(HANDLE file) {
  OVERLAPPED at = {};
  at.Offset = kLockedByteOffset;
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// The process number the holder wrote; 0 when there is none to read.
long holderOf(HANDLE file) {
  char text[32] = {};
  DWORD got = 0;
  OVERLAPPED start = {};
  if (!ReadFile(file, text, sizeof text - 1, &got, &start)) return 0;
  return std::strtol(text, nullptr, 10);
}

void writeOwnProcess(HANDLE file) {
  std::string pid = std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) + "\r\n";
  DWORD written = 0;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  if (WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr)) SetEndOfFile(file);
}

}  // namespace

bool takeLockFile(GadgetLockFile& lock, const std::string& path, const std::string& serial, std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(pathOf(path).parent_path(), ignored);
  HANDLE file = CreateFileW(pathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "The lock file " + path + " cannot be opened: " + windowsErrorText(GetLastError());
    return false;
  }
  if (!lockByte(file)) {
    long pid = holderOf(file);
    CloseHandle(file);
    error = "The gadget " + serial + " is in use by another Lorikeet program";
    if (pid > 0) error += " (process " + std::to_string(pid) + ")";
    return false;
  }
  writeOwnProcess(file);
  lock.handle = reinterpret_cast<intptr_t>(file);
  return true;
}

void releaseLockFile(GadgetLockFile& lock) {
  if (lock.handle != -1) CloseHandle(handleOf(lock));
  lock.handle = -1;
}

std::string systemLockFolder() {
  if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local) return wideToUtf8(local) + "\\Lorikeet";
  wchar_t temp[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  if (length > 0 && length <= MAX_PATH) return wideToUtf8(temp) + "Lorikeet";
  return "C:\\Lorikeet";
}
