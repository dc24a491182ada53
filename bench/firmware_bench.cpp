// A whole firmware update on a 16 MB gadget, as the worker runs it behind
// its box, in the hardware's time (the gadget's simulated clock). Counters:
// hw_ms, the whole update; write_ms, the backup and the image written with
// the basic command set; restart_ms, from the install request until the
// gadget answers again (its restart and the reconnect's pauses); after_ms,
// the restore and the library's conversion with the menu.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_gadget.h"
#include "device/connection.h"
#include "device/firmware_update.h"
#include "gadget/gadget.h"
#include "store/sector_map.h"

namespace {

struct Marks {
  uint64_t install = 0;
  uint64_t back = 0;
};

void BM_FirmwareUpdate(benchmark::State& state) {
  gadget::Config config;
  config.identity.release = 0x0340;
  double total = 0, write = 0, restart = 0, after = 0;
  for (auto _ : state) {
    state.PauseTiming();
    openVirtualGadget(config);
    initSectorMap();
    Marks marks;
    gadget::setRequestHook([&marks](const gadget::Request& r) {
      if (!marks.install && r.data.size() && r.data[0] == 0xF1) marks.install = gadget::nowMicros();
      else if (marks.install && !marks.back && r.result >= 0) marks.back = gadget::nowMicros();
    });
    state.ResumeTiming();
    uint64_t start = gadget::nowMicros();
    if (firmwareUpdateThread(FirmwareBoxLink{}) != 1) std::abort();
    uint64_t end = gadget::nowMicros();
    gadget::setRequestHook(nullptr);
    total += static_cast<double>(end - start);
    write += static_cast<double>(marks.install - start);
    restart += static_cast<double>(marks.back - marks.install);
    after += static_cast<double>(end - marks.back);
  }
  double n = static_cast<double>(state.iterations()) * 1000.0;
  state.counters["hw_ms"] = total / n;
  state.counters["write_ms"] = write / n;
  state.counters["restart_ms"] = restart / n;
  state.counters["after_ms"] = after / n;
}

BENCHMARK(BM_FirmwareUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
