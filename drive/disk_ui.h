#pragma once
// What the drive operations ask of the Disk page. The operations run on their
// own thread; the page answers on the GUI thread. When the page is gone the
// questions get the answer that ends the operation.

#include "app/dialogs.h"

FileAnswer diskAskFile(FileRequest request);
Answer diskAskMessage(MessageRequest request);
int diskAskChoice(ChoiceRequest request);

// The tab control and both buttons: disabled exactly while an operation runs.
void diskSetBusy(bool busy);
// The progress bar red while writing, its own colour otherwise.
void diskSetBarRed(bool red);

// The drive operations' log sink: text into the Disk page's log box.
void diskLogSink(const char* text);
// The bar at value x 100, fraction dropped; values above 1 leave it at its end.
void diskProgress(float value);

// True once the user has chosen to quit while the operation runs: the
// operation ends at its next step, keeping what it has saved.
bool diskStopRequested();
