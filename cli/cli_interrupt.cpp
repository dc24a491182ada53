#include "cli/cli_interrupt.h"

#include <atomic>
#include <csignal>

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> flag{false};
static_assert(std::atomic<bool>::is_always_lock_free);

std::atomic<std::atomic<bool>*> engineFlag{nullptr};
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

extern "C" void onInterrupt(int) {
  flag.store(true);
  if (std::atomic<bool>* also = engineFlag.load()) also->store(true);
}

}  // namespace

#ifdef _WIN32
void catchInterrupts(std::atomic<bool>* alsoRaise) {
  flag.store(false);
  engineFlag.store(alsoRaise);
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
}
#endif

void releaseInterrupts() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  engineFlag.store(nullptr);
}

bool interrupted() { return flag.load(); }

void requestInterrupt() { flag.store(true); }
