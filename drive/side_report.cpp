/*
 * Turns a side's scanned blocks into log lines, drawn from one layout worked out from them, and
 * into map cells kept in block order, so cell i stands for block i.
 */
#include "drive/side_report.h"

#include "disk/side_layout.h"
#include "drive/port_log.h"

void logReadSide(const Port& port, const std::vector<SideBlock>& blocks, bool dataAfterFiles) {
  const SideLayout layout = layoutOfBlocks(blocks, dataAfterFiles);
  const size_t files = layout.files.size();
  // Only a count of 1 drops the plural: an empty side logs "0 files."
  portLogf(port, "%s; %zu file%s.\n", diskInfoLine(layout.info).c_str(), files, files == 1 ? "" : "s");
  for (const std::string& text : layout.problemTexts) portLogf(port, "Unusual layout: %s\n", text.c_str());
  if (const std::string kept = keptByFormats(layout); !kept.empty()) portLogf(port, "%s\n", kept.c_str());
}

BlockMap blockMapOf(const std::vector<SideBlock>& blocks) {
  BlockMap map;
  for (size_t i = 0; i < blocks.size(); ++i) map.cells.push_back({blocks[i].state, blockName(blocks, static_cast<int>(i))});
  return map;
}
