/*
 * Forwards the workers' questions and updates to whichever front-end is installed. Each function
 * loads the shared pointer once and calls the matching member; with no front-end or an unset
 * member, updates are dropped and questions get a default answer.
 */
#include "drive/disk_ui.h"

#include <atomic>
#include <utility>

namespace {

// Set on the GUI thread (or the command line's main thread) and read by the
// workers; the answerers themselves never change.
std::atomic<const DiskUi*> installed{nullptr};

}  // namespace

// Only the pointer is stored, so the object must outlive every call made through it.
void setDiskUi(const DiskUi* ui) { installed = ui; }

FileAnswer diskAskFile(FileRequest request) {
  // Loaded once, so the test and the call use the same object even if another is installed
  // meanwhile.
  const DiskUi* ui = installed.load();
  return ui && ui->askFile ? ui->askFile(std::move(request)) : FileAnswer{};
}

Answer diskAskMessage(MessageRequest request) {
  const DiskUi* ui = installed.load();
  if (ui && ui->askMessage) return ui->askMessage(std::move(request));
  return answerThatEnds(request.buttons);
}

int diskAskChoice(ChoiceRequest request) {
  const DiskUi* ui = installed.load();
  return ui && ui->askChoice ? ui->askChoice(std::move(request)) : 0;
}

void diskSetBusy(bool busy) {
  if (const DiskUi* ui = installed.load(); ui && ui->setBusy) ui->setBusy(busy);
}

void diskSetBarRed(bool red) {
  if (const DiskUi* ui = installed.load(); ui && ui->setBarRed) ui->setBarRed(red);
}

void diskLogSink(const char* text) {
  if (const DiskUi* ui = installed.load(); ui && ui->log) ui->log(text);
}

void diskProgress(float value) {
  if (const DiskUi* ui = installed.load(); ui && ui->progress) ui->progress(value);
}

bool diskStopRequested() {
  const DiskUi* ui = installed.load();
  // Without an answerer this is false, so nothing asks the worker to stop.
  return ui && ui->stopRequested && ui->stopRequested();
}

void diskShowBlocks(const std::vector<SideBlock>& blocks) {
  if (const DiskUi* ui = installed.load(); ui && ui->showBlocks) ui->showBlocks(blocks);
}
