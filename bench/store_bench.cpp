// Writing a game to the flash, three ways, on free flash that the eraser has
// already prepared: erasing every sector as it is written, only programming
// the sectors known to be erased, and that with the whole game read back.
// Counters: hw_ms, the time on the hardware (the gadget's simulated clock);
// floor_ms, the chip's floor (its page programs plus the bus time of their
// data); part_ratio, hw_ms over the time of the write that erases every sector.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_gadget.h"
#include "core/settings.h"
#include "device/connection.h"
#include "disk/side.h"
#include "disk/track_encode.h"
#include "gadget/gadget.h"
#include "hid/hid.h"
#include "side_builder.h"
#include "store/erased_map.h"
#include "store/game_io.h"
#include "store/scan.h"
#include "store/sector_map.h"

namespace {

struct Game {
  const char* path;
  int kind;
  std::vector<TrackSlot> slots;
};

// Sides about as full as a commercial game's: 13 files of 4,000 bytes.
SideSpec benchSide(int side) { return sideWithFiles(std::vector<int>(13, 4000), side, 0); }

Game fdsGame() {
  Game game{"/games/Bench.fds", kKindFds, std::vector<TrackSlot>(2)};
  for (int s = 0; s < 2; ++s) {
    Bytes side = fdsSide(benchSide(s));
    if (!fdsSideToTrack(game.slots[s].track, side.data(), kTrackAreaSize)) std::abort();
  }
  return game;
}

Game gameDoctorGame() {
  Game game{"/games/BENCH.A", kKindGameDoctor, std::vector<TrackSlot>(3)};
  for (int s = 0; s < 3; ++s) {
    Bytes side = gdSide(benchSide(s));
    if (!gdSideToTrack(game.slots[s].track, side.data(), kTrackAreaSize, static_cast<int>(side.size())))
      std::abort();
  }
  return game;
}

// A gadget whose free flash the eraser has prepared, with the erased map
// loaded from settings of the benchmark's own.
std::string benchSettingsFolder() {
  return (std::filesystem::temp_directory_path() / "lorikeet-store-bench").string();
}

ConnectionRef openPreparedGadget() {
  resetErasedMap();
  resetSettings();
  std::string folder = benchSettingsFolder();
  std::filesystem::remove_all(folder);
  setSettingsFolder(folder);
  settingsCloseKey(settingsCreateKey(kToolSettingsKey));
  ConnectionRef connection = openVirtualGadget();
  initSectorMap(*connection);
  loadErasedMap(*connection);
  if (!erasedMapLoaded()) std::abort();
  return connection;
}

// Back to an empty library on erased flash, as after the eraser's pass.
void freshLibrary(Connection& connection) {
  auto& memory = gadget::chip().memory;
  std::fill(memory.begin() + 32 * 4096, memory.begin() + 1024 * 4096, 0xFF);
  if (!scanGames(connection)) std::abort();
  for (int s = sectorMap().firstUsable; s < sectorCount(connection); ++s) setSectorErased(s, true);
}

// Simulated microseconds of one write of the game.
uint64_t timedWrite(Connection& connection, Game& game, WriteMode mode) {
  uint64_t start = gadget::nowMicros();
  if (!writeGame(connection, game.slots.data(), game.path, static_cast<int>(game.slots.size()), game.kind,
                 nullptr, mode))
    std::abort();
  return gadget::nowMicros() - start;
}

// The pages the chip must program and the bus time of their data.
double floorMicros(const Game& game) {
  const gadget::Config& config = gadget::config();
  int pages = 0;
  for (size_t s = 0; s < game.slots.size(); ++s) {
    const uint8_t* slot = reinterpret_cast<const uint8_t*>(&game.slots[s]);
    int bytes = sideSectorsFor(game.kind, static_cast<int>(s)) * 4096;
    for (int at = 0; at < bytes; at += 256)
      pages += std::any_of(slot + at, slot + at + 256, [](uint8_t b) { return b != 0xFF; });
  }
  double busPerPage = 256.0 / 64.0 * config.usb.packetUs;
  return pages * (config.times.pageProgramUs + busPerPage);
}

void BM_WriteGame(benchmark::State& state, Game (*make)(), WriteMode mode) {
  Game game = make();
  ConnectionRef connection = openPreparedGadget();
  freshLibrary(*connection);
  double partMicros = static_cast<double>(timedWrite(*connection, game, WriteMode::Plain));
  uint64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    freshLibrary(*connection);
    state.ResumeTiming();
    total += timedWrite(*connection, game, mode);
  }
  double perWrite = static_cast<double>(total) / static_cast<double>(state.iterations());
  state.counters["hw_ms"] = perWrite / 1000.0;
  state.counters["floor_ms"] = floorMicros(game) / 1000.0;
  state.counters["part_ratio"] = perWrite / partMicros;
  resetErasedMap();
  resetSettings();
  std::filesystem::remove_all(benchSettingsFolder());
}

BENCHMARK_CAPTURE(BM_WriteGame, fds2_erase_every_sector, fdsGame, WriteMode::Plain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGame, fds2_skip_erased, fdsGame, WriteMode::SkipErased)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGame, fds2_skip_erased_verified, fdsGame, WriteMode::Verified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGame, gd3_erase_every_sector, gameDoctorGame, WriteMode::Plain)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGame, gd3_skip_erased, gameDoctorGame, WriteMode::SkipErased)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WriteGame, gd3_skip_erased_verified, gameDoctorGame, WriteMode::Verified)
    ->Unit(benchmark::kMillisecond);

}  // namespace
