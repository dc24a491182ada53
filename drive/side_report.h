#pragma once
// What a read says about each side it read: the side's own information
// block and files in one line, and the layouts that are not the usual one,
// with what each kind of file keeps of them; and the side's blocks as the
// block map shows them.

#include <vector>

#include "core/port.h"
#include "disk/side_scan.h"

// Logs the line (and, for an unusual layout, a line for each problem and
// one for what the formats keep).
void logReadSide(const Port& port, const std::vector<SideBlock>& blocks, bool dataAfterFiles);

// Each block's state and its name ("Block 3, 00AF-00BE (file 1 header, FILE1)").
BlockMap blockMapOf(const std::vector<SideBlock>& blocks);
