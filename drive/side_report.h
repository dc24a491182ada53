#pragma once
// What a read says about each side it read: the side's own information
// block and files in one line, and the layouts that are not the usual one,
// with what each kind of file keeps of them.

#include <vector>

#include "disk/side_scan.h"

// Logs the line (and, for an unusual layout, a line for each problem and
// one for what the formats keep).
void logReadSide(const std::vector<SideBlock>& blocks, bool dataAfterFiles);
