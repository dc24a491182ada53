// A whole firmware update on a 16 MB gadget, as the worker runs it behind
// its box, in the hardware's time (the gadget's simulated clock): from
// firmware 0x40 with the current layout, and from a layout-1 library of 60
// games, converted. Counters (ms): hw_ms, the whole update; write_ms, from
// the start until the install request (the backup and the image written
// with the basic command set, and for layout 1 block 0 kept first);
// restart_ms, from the install request until the gadget answers again (its
// restart and the reconnect's pauses); after_ms, the restore, the
// conversion and the menu; migration_ms, what the conversion adds: block 0
// read before the write and everything from the conversion's first progress
// report to the end (the menu included).

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench_gadget.h"
#include "core/port.h"
#include "device/connection.h"
#include "firmware/firmware_update.h"
#include "gadget/gadget.h"
#include "old_layout.h"
#include "store/migration.h"
#include "store/sector_map.h"

namespace {

struct Marks {
  uint64_t backup = 0;  // the first request of the backup read
  uint64_t install = 0;
  uint64_t back = 0;  // the first answered request after the restart
  uint64_t converting = 0;
};

Marks marks;

void markRequest(const gadget::Request& r) {
  const auto& d = r.data;
  bool backupRead = d.size() >= 6 && d[0] == 0x03 && d[2] == 1 && d[4] == 0x03 && d[5] == 0xFF;
  if (!marks.backup && backupRead) marks.backup = gadget::nowMicros();
  if (!marks.install && d.size() && d[0] == 0xF1) marks.install = gadget::nowMicros();
  else if (marks.install && !marks.back && r.result >= 0) marks.back = gadget::nowMicros();
}

void BM_FirmwareUpdate(benchmark::State& state, uint16_t release, int games) {
  gadget::Config config;
  config.identity.release = release;
  double total = 0, write = 0, restart = 0, after = 0, migration = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ConnectionRef connection = openVirtualGadget(config);
    initSectorMap(*connection);
    if (games) putBlockLibrary(games);
    marks = Marks{};
    gadget::setRequestHook(markRequest);
    resetMigration();
    FirmwareUpdate update;
    update.connection = connection;
    // The conversion's first progress line marks its start.
    update.port.tell = [](const PortEvent& event) {
      if (std::holds_alternative<StatusText>(event) && !marks.converting) marks.converting = gadget::nowMicros();
    };
    state.ResumeTiming();
    uint64_t start = gadget::nowMicros();
    if (firmwareUpdateThread(update) != 1) std::abort();
    uint64_t end = gadget::nowMicros();
    gadget::setRequestHook(nullptr);
    resetMigration();
    total += static_cast<double>(end - start);
    write += static_cast<double>(marks.install - start);
    restart += static_cast<double>(marks.back - marks.install);
    after += static_cast<double>(end - marks.back);
    if (marks.converting)
      migration += static_cast<double>(marks.backup - start) + static_cast<double>(end - marks.converting);
  }
  double n = static_cast<double>(state.iterations()) * 1000.0;
  state.counters["hw_ms"] = total / n;
  state.counters["write_ms"] = write / n;
  state.counters["restart_ms"] = restart / n;
  state.counters["after_ms"] = after / n;
  state.counters["migration_ms"] = migration / n;
}

BENCHMARK_CAPTURE(BM_FirmwareUpdate, current_layout, 0x0340, 0)
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FirmwareUpdate, layout1_60_games, 0x0140, 60)
    ->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
