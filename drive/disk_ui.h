#pragma once
// What the drive operations ask of whoever runs them: the Disk page in the
// window, the terminal in the command line. The operations run on their own
// thread; the answerer decides where its answers come from. With no answerer
// installed (the page is gone) the questions get the answer that ends the
// operation and the rest does nothing.

#include <vector>

#include "core/port.h"
#include "disk/side_scan.h"

// One answerer at a time; each entry may be null.
struct DiskUi {
  FileAnswer (*askFile)(FileRequest request) = nullptr;
  Answer (*askMessage)(MessageRequest request) = nullptr;
  int (*askChoice)(ChoiceRequest request) = nullptr;
  void (*setBusy)(bool busy) = nullptr;
  void (*setBarRed)(bool red) = nullptr;
  void (*log)(const char* text) = nullptr;
  void (*progress)(float value) = nullptr;
  bool (*stopRequested)() = nullptr;
  void (*showBlocks)(const std::vector<SideBlock>& blocks) = nullptr;
};

// The answerer lives as long as the program; null removes it.
void setDiskUi(const DiskUi* ui);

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

// The blocks of the side being read or written and how each read, for the
// block map; empty clears it.
void diskShowBlocks(const std::vector<SideBlock>& blocks);
