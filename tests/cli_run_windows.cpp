// Running lorikeet-cli on Windows: Ctrl+C reaches a console program as a
// console control event, and a pipe closed by its reader is one of the
// system's own.

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QProcess>

#include "cli_run.h"
#include "cli_run_system.h"

void prepareCliStart(QProcess& process) {
  // A group of its own: the Ctrl+Break sent to it reaches no other program
  // on the console, the tests among them.
  process.setCreateProcessArgumentsModifier(
      [](QProcess::CreateProcessArguments* arguments) { arguments->flags |= CREATE_NEW_PROCESS_GROUP; });
}

// Windows sends Ctrl+C only to a whole console; to a group of its own a
// program is sent Ctrl+Break, which lorikeet-cli takes as the same stop.
void interruptCli(QProcess& process) {
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(process.processId()));
}

namespace {

std::wstring wide(const std::string& text) {
  QString q = QString::fromStdString(text);
  return q.toStdWString();
}

// The command line CreateProcess takes: each word quoted, with its quotes and
// the backslashes before them doubled as the C runtime reads them back.
std::wstring commandLine(const std::vector<std::string>& words) {
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line += L' ';
    line += L'"';
    int backslashes = 0;
    for (wchar_t c : wide(word)) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') backslashes = backslashes * 2 + 1;
      line.append(backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

HANDLE inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

}  // namespace

// A pipe of the system's own, so that its reader's end really closes (Qt
// only stops reading): the program's next write then fails, as it does when
// 'head' has read enough.
CliRun runCliIntoClosedPipe(const std::vector<std::string>& args, int lines, bool errorToo,
                            std::chrono::milliseconds limit) {
  CliRun run;
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
    run.err = "no pipe";
    return run;
  }
  SECURITY_ATTRIBUTES shared{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &shared, OPEN_EXISTING, 0,
                               nullptr);
  wchar_t errorName[MAX_PATH] = {}, tempFolder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tempFolder);
  GetTempFileNameW(tempFolder, L"lke", 0, errorName);
  HANDLE errorFile = CreateFileW(errorName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &shared,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing;
  startup.hStdOutput = inheritable(writeEnd);
  startup.hStdError = errorToo ? writeEnd : errorFile;
  std::vector<std::string> words = {LORIKEET_CLI_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::wstring line = commandLine(words);
  PROCESS_INFORMATION process{};
  bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                &startup, &process);
  CloseHandle(writeEnd);
  CloseHandle(nothing);
  auto deadline = std::chrono::steady_clock::now() + limit;
  int seen = 0;
  char buffer[4096];
  while (started && seen < lines && std::chrono::steady_clock::now() < deadline) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) break;  // the program has ended
    if (waiting == 0) {
      Sleep(10);
      continue;
    }
    DWORD got = 0;
    if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
    // Only the lines awaited are taken, as head takes them; the rest is dropped.
    for (DWORD i = 0; i < got && seen < lines; ++i) {
      run.out += buffer[i];
      if (buffer[i] == '\n') ++seen;
    }
  }
  CloseHandle(readEnd);
  if (!started) {
    run.err = "lorikeet-cli did not start\n";
  } else {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    bool ended = WaitForSingleObject(process.hProcess, static_cast<DWORD>(std::max<long long>(0, left.count()))) ==
                 WAIT_OBJECT_0;
    if (!ended) {
      TerminateProcess(process.hProcess, 255);
      WaitForSingleObject(process.hProcess, 5000);
    }
    DWORD code = 0;
    if (ended && GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (!errorToo && errorFile != INVALID_HANDLE_VALUE) {
    SetFilePointer(errorFile, 0, nullptr, FILE_BEGIN);
    DWORD got = 0;
    while (ReadFile(errorFile, buffer, sizeof buffer, &got, nullptr) && got > 0) run.err.append(buffer, got);
  }
  if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
  return run;
}
