#include "bench_gadget.h"

#include <cstdio>
#include <cstdlib>

#include "core/port.h"
#include "device/connection.h"
#include "gadget/gadget.h"
#include "hid/hid.h"

void openVirtualGadget() {
  // Made here, not as a default argument at every call: GCC 12 takes the
  // inlined temporary's strings for uninitialised.
  const gadget::Config standard;
  openVirtualGadget(standard);
}

void openVirtualGadget(const gadget::Config& config) {
  resetConnection();
  gadget::reset(config);
  gadget::setRecordRequests(false);
  setHidBackend(&gadget::hidBackend());
  gadget::useGadgetClockForTool();
  std::fflush(stdout);
  if (!dev_open(Port{})) std::abort();
}

void reportHardwareTime(benchmark::State& state, uint64_t startMicros) {
  double perOp = static_cast<double>(gadget::nowMicros() - startMicros) /
                 static_cast<double>(state.iterations());
  state.counters["hw_ms"] = perOp / 1000.0;
}
