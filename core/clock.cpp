#include "core/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

uint32_t systemTick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void systemSleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::atomic<TickFunction> tickFn{systemTick};
std::atomic<SleepFunction> sleepFn{systemSleep};

}  // namespace

uint32_t tickCount() { return tickFn.load()(); }
void sleepMs(uint32_t milliseconds) { sleepFn.load()(milliseconds); }

void setClock(TickFunction tick, SleepFunction sleep) {
  tickFn.store(tick ? tick : systemTick);
  sleepFn.store(sleep ? sleep : systemSleep);
}

void resetClock() { setClock(nullptr, nullptr); }
