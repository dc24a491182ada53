// Any symbols through the side decoder, in both forms.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/log.h"
#include "disk/side.h"
#include "disk/track_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setLogSink([](const char*) {});
  const uint8_t* result = nullptr;
  int count = static_cast<int>(size);
  block_decode(kFormatFds, &result, data, count);
  block_decode(kFormatGameDoctor, &result, data, count);
  return 0;
}
