// Stop requests on Windows: Ctrl+C, Ctrl+Break and closing the console
// window arrive as console control events, on a thread of their own.

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdio>

#include "cli/cli_interrupt.h"
#include "cli/cli_signals.h"

namespace {

std::atomic<bool> stopSeen{false};
// The thread that may be waiting for an answer at the console: its read is
// cancelled, so the question takes the answer that ends safely.
HANDLE waitingThread = nullptr;

// Windows ends the program five seconds after its console was closed.
constexpr DWORD kCloseGrace = 4500;

BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one ends the program, as on POSIX.
      if (stopSeen.exchange(true)) return FALSE;
      raiseInterruptFlags();
      if (waitingThread) CancelSynchronousIo(waitingThread);
      return TRUE;
    case CTRL_CLOSE_EVENT:
      raiseInterruptFlags();
      if (waitingThread) CancelSynchronousIo(waitingThread);
      // Returning ends the program at once: the work gets the time Windows
      // allows to finish what it saves.
      Sleep(kCloseGrace);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void installStopHandlers() {
  stopSeen.store(false);
  if (!waitingThread)
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &waitingThread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  SetConsoleCtrlHandler(onControl, TRUE);
}

void removeStopHandlers() { SetConsoleCtrlHandler(onControl, FALSE); }

// Windows has no SIGPIPE: a write to a closed pipe fails, and the failure is
// what outputFailed finds.
void ignoreBrokenPipes() {}

void prepareConsole() {
  // Names and texts are UTF-8; the console shows them so only when told.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  // A result piped on (JSON, hashes) is the same bytes as on other systems.
  std::fflush(stdout);
  std::fflush(stderr);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}
