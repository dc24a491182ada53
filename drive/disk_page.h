#pragma once
// The Disk tab: its log box, "Read disk...", "Write disk..." and the progress bar.

class QWidget;

QWidget* createDiskPage(QWidget* mainWindow);
void destroyDiskPage(QWidget* page);

// True from a button press until its operation has ended.
bool diskOperationRunning();
