#include "cli/cli_interrupt.h"

#include <atomic>
#include <cstdio>

#include "cli/cli_signals.h"

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<std::atomic<bool>*> engineFlag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

// Set once a write to standard output or standard error has failed.
std::atomic<bool> outputBroken{false};

}  // namespace

void raiseInterruptFlags() {
  flag.store(true);
  if (std::atomic<bool>* also = engineFlag.load()) also->store(true);
}

void catchInterrupts(std::atomic<bool>* alsoRaise) {
  flag.store(false);
  engineFlag.store(alsoRaise);
  installStopHandlers();
  if (outputBroken.load()) raiseInterruptFlags();
}

void releaseInterrupts() {
  removeStopHandlers();
  engineFlag.store(nullptr);
}

bool interrupted() {
  outputFailed();
  return flag.load();
}

void requestInterrupt() { flag.store(true); }

bool outputFailed() {
  if (outputBroken.load()) return true;
  if (!std::ferror(stdout) && !std::ferror(stderr)) return false;
  if (!outputBroken.exchange(true)) raiseInterruptFlags();
  return true;
}
