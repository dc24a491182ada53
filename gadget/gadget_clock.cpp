// The gadget's clock. Simulated, every request and every wait moves it on, so
// tests and benchmarks see the hardware's timing without waiting for it.

#include <chrono>
#include <thread>

#include "core/clock.h"
#include "gadget/gadget_state.h"

namespace gadget {

uint64_t realMicros() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t nowMicros() {
  const State& s = state();
  if (s.config.simulatedClock) return s.simulatedMicros;
  return realMicros() - s.realStartMicros;
}

void advanceMicros(uint64_t micros) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  State& s = state();
  if (s.config.simulatedClock) {
    s.simulatedMicros += micros;
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
  }
  settleRestart(s);
}

namespace {
uint32_t gadgetTick() {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  return static_cast<uint32_t>(nowMicros() / 1000);
}
void gadgetSleep(uint32_t milliseconds) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  advanceMicros(uint64_t{milliseconds} * 1000);
}
}  // namespace

void useGadgetClockForTool() { setClock(gadgetTick, gadgetSleep); }

}  // namespace gadget
