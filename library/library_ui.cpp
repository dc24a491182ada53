#include "library/library_ui.h"

#include <atomic>
#include <utility>

namespace {

// Set on the GUI thread (or the command line's main thread) and read by the
// workers; the answerers themselves never change.
std::atomic<const LibraryUi*> installed{nullptr};

}  // namespace

void setLibraryUi(const LibraryUi* ui) { installed = ui; }

void libraryUiShowRows(const std::vector<ShownRow>& rows, int selected) {
  if (const LibraryUi* ui = installed.load(); ui && ui->showRows) ui->showRows(rows, selected);
}

void libraryUiSetBar(int position) {
  if (const LibraryUi* ui = installed.load(); ui && ui->setBar) ui->setBar(position);
}

void libraryUiSetBarRed(bool red) {
  if (const LibraryUi* ui = installed.load(); ui && ui->setBarRed) ui->setBarRed(red);
}

void libraryUiSetSaveEnabled(bool enabled) {
  if (const LibraryUi* ui = installed.load(); ui && ui->setSaveEnabled) ui->setSaveEnabled(enabled);
}

void libraryUiSetEditing(bool enabled) {
  if (const LibraryUi* ui = installed.load(); ui && ui->setEditing) ui->setEditing(enabled);
}

void libraryUiSetApply(bool enabled, const char* text) {
  if (const LibraryUi* ui = installed.load(); ui && ui->setApply) ui->setApply(enabled, text);
}

Answer libraryUiAskMessage(MessageRequest request) {
  const LibraryUi* ui = installed.load();
  if (ui && ui->askMessage) return ui->askMessage(std::move(request));
  return answerThatEnds(request.buttons);
}

FileAnswer libraryUiAskFile(FileRequest request) {
  const LibraryUi* ui = installed.load();
  return ui && ui->askFile ? ui->askFile(std::move(request)) : FileAnswer{};
}

void libraryUiBlink() {
  if (const LibraryUi* ui = installed.load(); ui && ui->blink) ui->blink();
}

void libraryUiTold(const std::string& sentence) {
  if (const LibraryUi* ui = installed.load(); ui && ui->told) ui->told(sentence);
}

void libraryUiShowUsage(int used, int capacity) {
  if (const LibraryUi* ui = installed.load(); ui && ui->showUsage) ui->showUsage(used, capacity);
}

void libraryUiRefused(const std::string& reason) {
  if (const LibraryUi* ui = installed.load(); ui && ui->refused) ui->refused(reason);
}
