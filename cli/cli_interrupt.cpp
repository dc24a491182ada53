#include "cli/cli_interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<std::atomic<bool>*> engineFlag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Set once a write to standard output or standard error has failed.
std::atomic<bool> outputBroken{false};

void raiseFlags() {
  flag.store(true);
  if (std::atomic<bool>* also = engineFlag.load()) also->store(true);
}

extern "C" void onInterrupt(int) { raiseFlags(); }

}  // namespace

#ifdef _WIN32
void catchInterrupts(std::atomic<bool>* alsoRaise) {
  flag.store(false);
  engineFlag.store(alsoRaise);
  if (outputBroken.load()) raiseFlags();
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
}
#else
void catchInterrupts(std::atomic<bool>* alsoRaise) {
  flag.store(false);
  engineFlag.store(alsoRaise);
  struct sigaction action = {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a question waiting on the terminal gets its read cut
  // short and takes the answer that ends safely. SA_RESETHAND: a second
  // Ctrl+C ends a program that does not stop.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (outputBroken.load()) raiseFlags();
}
#endif

void releaseInterrupts() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  engineFlag.store(nullptr);
}

bool interrupted() {
  outputFailed();
  return flag.load();
}

void requestInterrupt() { flag.store(true); }

void ignoreBrokenPipes() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool outputFailed() {
  if (outputBroken.load()) return true;
  if (!std::ferror(stdout) && !std::ferror(stderr)) return false;
  if (!outputBroken.exchange(true)) raiseFlags();
  return true;
}
