// Any symbols through the side decoder, in both forms, and through the
// block-by-block scan, its merge and the images made from it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/log.h"
#include "disk/side.h"
#include "disk/side_scan.h"
#include "disk/track_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setLogSink([](const char*) {});
  const uint8_t* result = nullptr;
  int count = static_cast<int>(size);
  block_decode(kFormatFds, &result, data, count);
  block_decode(kFormatGameDoctor, &result, data, count);
  SideScan scan = scanSide(data, count);
  SideMerge merge;
  mergePass(merge, scan);
  mergePass(merge, scan);
  sideImage(merge.blocks, kFormatFds);
  sideImage(merge.blocks, kFormatGameDoctor);
  sameSide(merge.blocks, scan.blocks);
  for (size_t i = 0; i < scan.blocks.size(); ++i) blockName(scan.blocks, static_cast<int>(i));
  return 0;
}
