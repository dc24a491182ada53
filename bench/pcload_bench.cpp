// PC Load passes through the virtual gadget's RAM adapter: the host's CPU
// per 257-byte chunk and per pass, against the time a real adapter needs to
// read the side at the drive's 96.4 kbit/s (counter hw_ms, the simulated
// clock). passes_per_s is how many passes the host alone could serve.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "bench_gadget.h"
#include "core/log.h"
#include "device/transport.h"
#include "gadget/gadget.h"
#include "pcload/emulation.h"
#include "side_builder.h"

namespace {

// One pass as the worker serves it: the load request, the side put into the
// buffer, chunks from offset 256 until the adapter refuses one.
int servePass(EmuState& emu) {
  gadget::setConsoleScript({gadget::consoleBoot()});
  if ((emuReadState(*emu.connection) & 1) == 0) std::abort();
  if (!loadDisk(emu)) std::abort();
  const uint8_t* buffer = emuBufferBytes(emu);
  int position = kEmuChunk;
  int chunks = 0;
  while (dev_emuSend(*emu.connection, buffer + position)) {
    ++chunks;
    if (position + kEmuChunk < kEmuBufferSize) position += kEmuChunk;
  }
  return chunks;
}

void BM_PcLoadPass(benchmark::State& state) {
  ConnectionRef connection = openVirtualGadget();
  setLogSink([](const char*) {});
  auto emu = std::make_shared<EmuState>(connection);
  std::string path = (std::filesystem::temp_directory_path() / "lorikeet-bench-pcload.fds").string();
  writeFile(path, fdsFile({sideWithFiles(std::vector<int>(15, 4000))}, true));
  emuOpen(*emu, path, false);
  uint64_t start = gadget::nowMicros();
  int64_t chunks = 0;
  for (auto _ : state) chunks += servePass(*emu);
  reportHardwareTime(state, start);
  state.counters["chunks"] = static_cast<double>(chunks) / static_cast<double>(state.iterations());
  state.counters["us_per_chunk"] =
      benchmark::Counter(static_cast<double>(chunks) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["passes_per_s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
  resetLog();
  std::filesystem::remove(path);
}
BENCHMARK(BM_PcLoadPass)->Unit(benchmark::kMillisecond);

}  // namespace
