// A whole disk read and write through the virtual gadget's drive with its
// pacing off: the host's share of the work, against the time a real drive
// takes for one side (counter drive_ms).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_gadget.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/port.h"
#include "device/connection.h"
#include "disk/side.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"
#include "drive/disk_read.h"
#include "drive/disk_write.h"
#include "gadget/gadget.h"
#include "hid/hid.h"
#include "side_builder.h"

namespace {

constexpr double kBitsPerSecond = 96400.0;

SideSpec fullSide() { return sideWithFiles(std::vector<int>(15, 4000)); }

ConnectionRef openGadgetWithDisk() {
  auto connection = std::make_shared<Connection>();
  const gadget::Config config;
  gadget::reset(config);
  gadget::setRecordRequests(false);
  gadget::setDrivePaced(false);
  setHidBackend(&gadget::hidBackend());
  gadget::useGadgetClockForTool();
  gadget::insertDisk({fdsSide(fullSide())});
  std::fflush(stdout);
  if (!dev_open(*connection, Port{})) std::abort();
  setLogSink([](const char*) {});
  return connection;
}

double driveMilliseconds() {
  return static_cast<double>(gadget::sideTrack(0).bits.size()) / kBitsPerSecond * 1000.0;
}

void BM_ReadSideToFdsFile(benchmark::State& state) {
  ConnectionRef connection = openGadgetWithDisk();
  std::string path = (std::filesystem::temp_directory_path() / "lorikeet-bench.fds").string();
  for (auto _ : state) dev_readStart(*connection, path, kFormatFds, Port{});
  state.counters["drive_ms"] = driveMilliseconds();
  std::filesystem::remove(path);
  resetLog();
}
BENCHMARK(BM_ReadSideToFdsFile)->Unit(benchmark::kMillisecond);

void BM_WriteFdsFileToSide(benchmark::State& state) {
  ConnectionRef connection = openGadgetWithDisk();
  std::string path = (std::filesystem::temp_directory_path() / "lorikeet-bench-w.fds").string();
  Bytes file = fdsFile({fullSide()}, true);
  writeFile(path, file);
  for (auto _ : state) {
    if (!writeImageFile(*connection, path, kFormatFromContents, Port{})) state.SkipWithError("write failed");
  }
  state.counters["drive_ms"] = driveMilliseconds();
  std::filesystem::remove(path);
  resetLog();
}
BENCHMARK(BM_WriteFdsFileToSide)->Unit(benchmark::kMillisecond);

// A full side written at a real drive's pace (the simulated clock), without
// (0) and with (1) verify: hw_ms is the time the user waits.
void BM_WriteAtDrivePace(benchmark::State& state) {
  ConnectionRef connection = openGadgetWithDisk();
  gadget::setDrivePaced(true);
  std::string path = (std::filesystem::temp_directory_path() / "lorikeet-bench-v.fds").string();
  writeFile(path, fdsFile({fullSide()}, true));
  bool verify = state.range(0) != 0;
  uint64_t start = gadget::nowMicros();
  for (auto _ : state) {
    if (!writeImageFile(*connection, path, kFormatFromContents, Port{}, verify)) state.SkipWithError("write failed");
  }
  reportHardwareTime(state, start);
  std::filesystem::remove(path);
  resetLog();
}
BENCHMARK(BM_WriteAtDrivePace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
