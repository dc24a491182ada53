// Any symbols through the read analysis that makes BIN images.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/read_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept between runs as a reading program keeps them: a fresh 700 KB image
  // per run would cost more page faults than the analysis takes.
  static std::vector<uint8_t> symbols;
  static std::vector<uint8_t> bytes;
  symbols.assign(data, data + size);
  int length = 0;
  symbolsToBin(symbols.data(), static_cast<int>(symbols.size()), bytes, length);
  return 0;
}
