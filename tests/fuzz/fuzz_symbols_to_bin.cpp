// Any symbols through the read analysis that makes BIN images.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/read_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> symbols(data, data + size);
  std::vector<uint8_t> bytes;
  int length = 0;
  symbolsToBin(symbols.data(), static_cast<int>(symbols.size()), bytes, length);
  return 0;
}
