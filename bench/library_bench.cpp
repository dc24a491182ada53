// Apply as the Flash tab runs it: ten new two-side FDS games written into an
// erased 16 MB flash (the eraser's work already done), the list reloaded and
// the menu rebuilt. No page: what Apply tells goes nowhere.
// Counters: hw_ms, the time on the hardware (the gadget's simulated clock);
// floor_ms, the chip's floor for the games' data (their page programs plus
// the bus time of those pages); floor_ratio, hw_ms over floor_ms. The CPU
// column is the host's time, Apply running on the benchmark's thread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_gadget.h"
#include "core/settings.h"
#include "device/connection.h"
#include "disk/image_files.h"
#include "gadget/gadget.h"
#include "library/library_apply.h"
#include "library/library_list.h"
#include "side_builder.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/game_io.h"
#include "store/scan.h"
#include "store/sector_map.h"

namespace {

constexpr int kGames = 10;

std::string benchFolder() { return (std::filesystem::temp_directory_path() / "lorikeet-library-bench").string(); }

// Sides about as full as a commercial game's: 13 files of 4,000 bytes.
std::vector<std::string> writeGames() {
  std::vector<std::string> paths;
  for (int g = 0; g < kGames; ++g) {
    std::vector<SideSpec> sides;
    for (int s = 0; s < 2; ++s) sides.push_back(sideWithFiles(std::vector<int>(13, 4000 + g), s, 0));
    std::string path = benchFolder() + "/GAME" + std::to_string(g) + ".fds";
    writeFile(path, fdsFile(sides, true));
    paths.push_back(path);
  }
  return paths;
}

ConnectionRef openPreparedGadget() {
  resetErasedMap();
  resetSettings();
  setSettingsFolder(benchFolder() + "/settings");
  settingsCloseKey(settingsCreateKey(kToolSettingsKey));
  ConnectionRef connection = openVirtualGadget();
  initSectorMap(*connection);
  loadErasedMap(*connection);
  if (!erasedMapLoaded()) std::abort();
  return connection;
}

// An empty library on erased flash, and the list with the new files.
void prepareApply(Library& library, const std::vector<std::string>& paths) {
  stopEraser();
  auto& memory = gadget::chip().memory;
  std::fill(memory.begin() + 32 * 4096, memory.end(), 0xFF);
  Connection& connection = *library.connection;
  if (!scanGames(connection)) std::abort();
  for (int s = sectorMap().firstUsable; s < sectorCount(connection); ++s) setSectorErased(s, true);
  library.capacity = connection.info.capacitySectors;
  for (const std::string& path : paths) {
    auto row = std::make_unique<LibraryRow>();
    row->text = path;
    row->entry.kind = kKindFds;
    row->entry.totalSectors = 32;
    library.used += 32;
    insertLibraryRow(library, std::move(row));
  }
  library.changed = true;
}

// The pages the chip must program for the games and the bus time of their data.
double floorMicros(const std::vector<std::string>& paths) {
  const gadget::Config& config = gadget::config();
  int pages = 0;
  for (const std::string& path : paths) {
    std::vector<TrackSlot> slots;
    ImageKind kind;
    int sides = loadImageSides(path, false, slots, kind);
    for (int s = 0; s < sides; ++s) {
      const uint8_t* slot = reinterpret_cast<const uint8_t*>(&slots[s]);
      for (int at = 0; at < sideSectorsFor(kind, s) * 4096; at += 256)
        pages += std::any_of(slot + at, slot + at + 256, [](uint8_t b) { return b != 0xFF; });
    }
  }
  double busPerPage = 256.0 / 64.0 * config.usb.packetUs;
  return pages * (config.times.pageProgramUs + busPerPage);
}

void BM_ApplyTenGames(benchmark::State& state) {
  std::filesystem::remove_all(benchFolder());
  std::filesystem::create_directories(benchFolder());
  std::vector<std::string> paths = writeGames();
  ConnectionRef connection = openPreparedGadget();
  uint64_t hardware = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto library = std::make_unique<Library>(connection);
    prepareApply(*library, paths);
    uint64_t start = gadget::nowMicros();
    state.ResumeTiming();
    applyLibrary(*library, Port{});
    state.PauseTiming();
    hardware += gadget::nowMicros() - start;
    if (gameTable().count != kGames) std::abort();
    stopEraser();
    library.reset();
    state.ResumeTiming();
  }
  double perApply = static_cast<double>(hardware) / static_cast<double>(state.iterations());
  double floor = floorMicros(paths);
  state.counters["hw_ms"] = perApply / 1000.0;
  state.counters["floor_ms"] = floor / 1000.0;
  state.counters["floor_ratio"] = perApply / floor;
  resetErasedMap();
  resetSettings();
  std::filesystem::remove_all(benchFolder());
}

BENCHMARK(BM_ApplyTenGames)->Unit(benchmark::kMillisecond);

}  // namespace
