// Host-side cost of talking to the virtual gadget, and the time the same
// exchange would take on the hardware (the gadget's simulated clock).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench_gadget.h"
#include "device/connection.h"
#include "device/flash.h"
#include "device/transport.h"
#include "gadget/gadget.h"
#include "hid/hid.h"

namespace {


void BM_ReportRoundTrip(benchmark::State& state) {
  ConnectionRef connection = openVirtualGadget();
  for (auto _ : state) benchmark::DoNotOptimize(emuReadState(*connection));
}
BENCHMARK(BM_ReportRoundTrip);

void BM_FlashRead64K(benchmark::State& state) {
  ConnectionRef connection = openVirtualGadget();
  std::vector<uint8_t> buffer(65536 + 255);
  uint64_t start = gadget::nowMicros();
  for (auto _ : state) {
    if (!flashRead(*connection, buffer.data(), 0x100000, 65536)) state.SkipWithError("read failed");
  }
  reportHardwareTime(state, start);
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_FlashRead64K)->Unit(benchmark::kMillisecond);

void BM_FlashWrite64K(benchmark::State& state) {
  ConnectionRef connection = openVirtualGadget();
  std::vector<uint8_t> data(65536);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  uint64_t start = gadget::nowMicros();
  for (auto _ : state) {
    if (!flashWrite(*connection, 0x100000, data.data(), 65536, nullptr)) state.SkipWithError("write failed");
  }
  reportHardwareTime(state, start);
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_FlashWrite64K)->Unit(benchmark::kMillisecond);

}  // namespace
