#pragma once
// The Disk tab: its log box, "Read disk...", "Write disk..." and the progress bar.

class QWidget;

QWidget* createDiskPage(QWidget* mainWindow);
void destroyDiskPage(QWidget* page);

// True from a button press until its operation has ended.
bool diskOperationRunning();

// What closing the window must ask while an operation runs ("A disk is being
// read. Stop and quit?"); null when nothing runs.
const char* diskCloseQuestion();

// Tells the running operation to stop at its next step; the file it saves
// is finished with the sides read so far.
void stopDiskOperation();
