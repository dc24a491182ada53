#include "bench_gadget.h"

#include <cstdio>
#include <cstdlib>

#include "device/connection.h"
#include "device/hid.h"
#include "gadget/gadget.h"

void openVirtualGadget(const gadget::Config& config) {
  resetConnection();
  gadget::reset(config);
  gadget::setRecordRequests(false);
  setHidBackend(&gadget::hidBackend());
  gadget::useGadgetClockForTool();
  std::fflush(stdout);
  if (!dev_open()) std::abort();
}

void reportHardwareTime(benchmark::State& state, uint64_t startMicros) {
  double perOp = static_cast<double>(gadget::nowMicros() - startMicros) /
                 static_cast<double>(state.iterations());
  state.counters["hw_ms"] = perOp / 1000.0;
}
