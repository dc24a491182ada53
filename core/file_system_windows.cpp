// Saving files on Windows. Two things differ from POSIX: the C runtime's
// fopen ignores "x", so a new file is made with CREATE_NEW; and a file that
// another program holds open (an emulator, a viewer, a virus scanner) cannot
// be replaced until it lets go, so a replace waits a little for that.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <thread>

#include "core/file_system.h"
#include "core/paths.h"
#include "core/windows_error.h"

namespace {

bool failWith(std::string& error, DWORD code) {
  error = windowsErrorText(code);
  return false;
}

bool heldByAnotherProgram(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

// How long a replace waits for another program to let go of the file.
constexpr auto kReplaceWait = std::chrono::seconds(3);
constexpr auto kReplacePause = std::chrono::milliseconds(100);

}  // namespace

bool isReadOnly(const std::string& name) {
  DWORD attributes = GetFileAttributesW(pathOf(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::FILE* createNewFile(const std::string& name, bool& exists, std::string& error) {
  exists = false;
  HANDLE handle = CreateFileW(pathOf(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    failWith(error, code);
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(handle);
    error = "The system gave no file descriptor for the new file";
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) {
    _close(fd);
    error = "The system gave no stream for the new file";
  }
  return file;
}

bool flushToDisk(std::FILE* file, std::string& error) {
  if (std::fflush(file) != 0) return failWith(error, ERROR_WRITE_FAULT);
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (!FlushFileBuffers(handle)) return failWith(error, GetLastError());
  return true;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
  std::filesystem::path source = pathOf(from), target = pathOf(to);
  auto deadline = std::chrono::steady_clock::now() + kReplaceWait;
  for (;;) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    DWORD code = GetLastError();
    // A read-only file is refused at once; waiting would not change that.
    if (!heldByAnotherProgram(code) || isReadOnly(to)) return failWith(error, code);
    if (std::chrono::steady_clock::now() >= deadline) {
      error = utf8Of(target.filename()) + " is open in another program; close it and try again";
      return false;
    }
    std::this_thread::sleep_for(kReplacePause);
  }
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::string& error) {
  if (MoveFileExW(pathOf(from).c_str(), pathOf(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
    error = to + " exists";
    return false;
  }
  return failWith(error, code);
}

// A new file takes its folder's access rules, as the file it replaces did.
bool keepOwner(const std::string&, const std::string&, std::string&) { return true; }
