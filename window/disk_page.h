#pragma once
// The Disk tab: its log box, "Read disk...", "Write disk..." and the progress bar.

#include <string>
#include <vector>

#include "core/port.h"
#include "device/connection.h"

class QWidget;

// One cell of the block map above the log: a block of the side last read or
// written, its state and its hover text (range, kind, file name, state).
struct BlockMapCell {
  BlockState state = BlockState::NotRead;
  std::string tip;
};
// The map's cells as the Disk page shows them; kept until the next
// operation. Empty while another page is shown.
const std::vector<BlockMapCell>& diskBlockMap();

QWidget* createDiskPage(QWidget* mainWindow, const ConnectionRef& connection);
void destroyDiskPage(QWidget* page);

// True from a button press until its operation has ended, also after the
// page that started it has closed.
bool diskOperationRunning();

// What closing the window must ask while an operation runs ("A disk is being
// read. Stop and quit?"); null when nothing runs.
const char* diskCloseQuestion();

// Tells the running operation to stop at its next step; the file it saves
// is finished with the sides read so far.
void stopDiskOperation();

// Forgets the filters the drive's file dialogs remember; tests call it.
void forgetDiskDialogFilters();
