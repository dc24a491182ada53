// Report 0xF1: the gadget's bootloader installs the image the host wrote to
// the top of the flash and the gadget restarts as a new USB device.

#include <cstdio>
#include <cstring>
#include <string>

#include "core/paths.h"
#include "gadget/gadget_state.h"

namespace gadget {
namespace {

constexpr uint32_t kBlockSize = 65536;

uint32_t crc32(const uint8_t* data, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

uint32_t little32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Folder mode: the firmware the gadget now runs survives the program.
void keepRelease(const std::string& file, uint16_t release) {
  if (file.empty()) return;
  // Binary: the same five bytes on every system.
  if (std::FILE* f = openFile(file, "wb")) {
    std::fprintf(f, "%04X\n", release);
    std::fclose(f);
  }
}

}  // namespace

uint16_t firmwareImageRelease(const uint8_t* bytes, size_t available) {
  if (available < kFirmwareHeaderSize) return 0;
  if (std::memcmp(bytes, kFirmwareMarker, std::strlen(kFirmwareMarker)) != 0) return 0;
  uint32_t size = little32(bytes + 44);
  if (size <= kFirmwareHeaderSize || size > available) return 0;
  if (crc32(bytes + kFirmwareHeaderSize, size - kFirmwareHeaderSize) != little32(bytes + 48)) return 0;
  uint8_t version = bytes[40];
  uint8_t layout = bytes[41];
  if (version == 0) return 0;
  return static_cast<uint16_t>(layout << 8 | version);
}

// The request is acknowledged first; the bootloader then checks the image
// (the host's 0xFFF0000 lands in the last 64 KB block, the chip ignoring the
// address bits above its size). A broken image is not installed: like a real
// bootloader it keeps the program it has and starts that again, so the host
// finds the old version on the bus and knows the update failed.
int installFirmware(State& s, uint8_t*, size_t length, std::string&) {
  const std::vector<uint8_t>& memory = s.chip.memory;
  uint32_t location = s.chip.model.size >= kBlockSize ? s.chip.model.size - kBlockSize : 0;
  uint16_t release = firmwareImageRelease(memory.data() + location, memory.size() - location);
  uint16_t& current = s.config.identity.release;
  if (release) current = release;
  const FirmwareRestart& restart = s.config.restart;
  if (restart.version >= 0) current = static_cast<uint16_t>((current & 0xFF00) | (restart.version & 0xFF));
  keepRelease(s.config.releaseFile, current);
  unplug();
  s.restartPending = restart.comesBack;
  s.restartAtMicros = nowMicros() + uint64_t{restart.afterMs} * 1000;
  return static_cast<int>(length);
}

void settleRestart(State& s) {
  if (!s.restartPending || nowMicros() < s.restartAtMicros) return;
  s.restartPending = false;
  plug();
}

}  // namespace gadget
