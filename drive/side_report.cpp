#include "drive/side_report.h"

#include "core/log.h"
#include "disk/side_layout.h"

void logReadSide(const std::vector<SideBlock>& blocks, bool dataAfterFiles) {
  const SideLayout layout = layoutOfBlocks(blocks, dataAfterFiles);
  const size_t files = layout.files.size();
  logMessage("%s; %zu file%s.\n", diskInfoLine(layout.info).c_str(), files, files == 1 ? "" : "s");
  for (const std::string& text : layout.problemTexts) logMessage("Unusual layout: %s\n", text.c_str());
  if (const std::string kept = keptByFormats(layout); !kept.empty()) logMessage("%s\n", kept.c_str());
}
