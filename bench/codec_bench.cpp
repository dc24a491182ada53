// The disk codec over whole sides and whole reads.

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "core/log.h"
#include "disk/read_analysis.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"
#include "side_builder.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// Standard output's descriptor pointed at the null device, and back; the
// descriptor calls have other names on Windows.
#ifdef _WIN32
int silenceStdout() {
  int saved = _dup(1);
  int null = _open("NUL", _O_WRONLY);
  _dup2(null, 1);
  _close(null);
  return saved;
}
void restoreStdout(int saved) {
  _dup2(saved, 1);
  _close(saved);
}
#else
int silenceStdout() {
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  return saved;
}
void restoreStdout(int saved) {
  dup2(saved, 1);
  close(saved);
}
#endif

constexpr int kReadSymbols = 589824;

// The trace and the log would drown the report; they go nowhere while timed.
struct Quiet {
  int saved;
  Quiet() {
    std::fflush(stdout);
    saved = silenceStdout();
    setLogSink([](const char*) {});
  }
  ~Quiet() {
    std::fflush(stdout);
    restoreStdout(saved);
    resetLog();
  }
};

SideSpec fullSide() {
  // Files that fill a side the way a large game does.
  return sideWithFiles(std::vector<int>(15, 4000));
}

std::vector<uint8_t> slotOfFullSide() {
  std::vector<uint8_t> slot(kTrackSlotSize, 0);
  Bytes side = fdsSide(fullSide());
  fdsSideToTrack(slot.data() + kSlotHeaderSize, side.data(), kTrackAreaSize);
  return slot;
}

// A whole read: the side's symbols, then the rest of the drive's sweep.
Bytes wholeRead() {
  std::vector<uint8_t> slot = slotOfFullSide();
  trackToSymbols(slot.data());
  Bytes symbols(symbolBuffer(), symbolBuffer() + kSlotSymbols);
  symbols.resize(kReadSymbols, 0);
  return symbols;
}

void BM_BlockDecodeWholeRead(benchmark::State& state) {
  Bytes symbols = wholeRead();
  Quiet quiet;
  const uint8_t* result;
  for (auto _ : state) benchmark::DoNotOptimize(block_decode(kFormatFds, &result, symbols.data(), kReadSymbols));
  state.SetItemsProcessed(state.iterations() * kReadSymbols);
}
BENCHMARK(BM_BlockDecodeWholeRead)->Unit(benchmark::kMillisecond);

void BM_SymbolsToBinWholeRead(benchmark::State& state) {
  Bytes symbols = wholeRead();
  Quiet quiet;
  std::vector<uint8_t> bytes;
  int length;
  for (auto _ : state) {
    Bytes copy = symbols;
    symbolsToBin(copy.data(), kReadSymbols, bytes, length);
  }
  state.SetItemsProcessed(state.iterations() * kReadSymbols);
}
BENCHMARK(BM_SymbolsToBinWholeRead)->Unit(benchmark::kMillisecond);

void BM_TrackToSymbolsSlot(benchmark::State& state) {
  std::vector<uint8_t> slot = slotOfFullSide();
  for (auto _ : state) trackToSymbols(slot.data());
  state.SetBytesProcessed(state.iterations() * kTrackSlotSize);
}
BENCHMARK(BM_TrackToSymbolsSlot)->Unit(benchmark::kMicrosecond);

void BM_EncodeSideToWriteStream(benchmark::State& state) {
  Bytes side = fdsSide(fullSide());
  std::vector<uint8_t> track(kLeadInBytes + kWriteTrackSize, 0);
  for (auto _ : state) {
    int used = fdsSideToTrack(track.data() + kLeadInBytes, side.data(), kWriteTrackSize);
    benchmark::DoNotOptimize(trackToWriteStream(track.data(), kLeadInBytes + used));
  }
  state.SetBytesProcessed(state.iterations() * kDiskSideSize);
}
BENCHMARK(BM_EncodeSideToWriteStream)->Unit(benchmark::kMicrosecond);

void BM_RawToWriteStream(benchmark::State& state) {
  Bytes raw = packRaw(wholeRead());
  raw.resize(147456);
  Quiet quiet;
  for (auto _ : state) benchmark::DoNotOptimize(rawToWriteStream(static_cast<int>(raw.size()), raw.data()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(raw.size()));
}
BENCHMARK(BM_RawToWriteStream)->Unit(benchmark::kMicrosecond);

}  // namespace
