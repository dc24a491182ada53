// Stop requests on POSIX systems: SIGINT (Ctrl+C) and SIGTERM.

#include <csignal>

#include "cli/cli_interrupt.h"
#include "cli/cli_signals.h"

namespace {

extern "C" void onInterrupt(int) { raiseInterruptFlags(); }

}  // namespace

void installStopHandlers() {
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a question waiting on the terminal gets its read cut
  // short and takes the answer that ends safely. SA_RESETHAND: a second
  // Ctrl+C ends a program that does not stop.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void removeStopHandlers() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

void ignoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

void prepareConsole() {}
