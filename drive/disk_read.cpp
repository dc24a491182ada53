#include "drive/disk_read.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "core/paths.h"
#include "core/replace_question.h"
#include "device/connection.h"
#include "device/request_retry.h"
#include "device/transport.h"
#include "disk/dat_naming.h"
#include "disk/dump_check.h"
#include "disk/file_save.h"
#include "disk/qd_image.h"
#include "disk/read_analysis.h"
#include "disk/side_scan.h"
#include "disk/track_decode.h"
#include "drive/disk_result.h"
#include "drive/port_log.h"
#include "drive/side_names.h"
#include "drive/side_report.h"

namespace {

constexpr int kReceiveBytes = kReadBufferBytes;
constexpr int kChunkBytes = 254;
constexpr int kLastFullChunkStart = kReceiveBytes - kChunkBytes;  // 147,202
constexpr int kProgressChunkBytes = 20 * kChunkBytes;            // 5,080

// The four 2-bit groups of a byte in reverse order: the gadget sends the
// first symbol in bits 7-6, files keep it in bits 1-0.
uint8_t reverseGroups(uint8_t b) {
  return static_cast<uint8_t>(((b & 0x03) << 6) | ((b & 0x0C) << 2) | ((b & 0x30) >> 2) | ((b & 0xC0) >> 6));
}

// The number of bytes read; kReadFetchFailed or kReadStopped.
int readSide(Connection& connection, std::vector<uint8_t>& received, const Port& port) {
  int count = 0;
  for (;;) {
    if (portStopRequested(port)) return kReadStopped;
    int n = dev_readChunk(connection, received.data() + count);
    if (n < 0) return kReadFetchFailed;
    count += n;
    if (count % kProgressChunkBytes == 0) portTell(port, Progress{static_cast<float>(count) / kReceiveBytes});
    if (n != kChunkBytes || count >= kLastFullChunkStart) return count;
  }
}

// The two-button dialogs of a read; true for the first (default) button.
bool askChoice(const Port& port, ChoiceRequest request) { return portChoose(port, request) == 1; }

bool askRetry(const Port& port) {
  ChoiceRequest request;
  request.caption = "Error";
  request.text = "Disk read failed.";
  request.firstButton = "Retry";
  request.secondButton = "Stop";
  request.purpose = Purpose::RetrySide;
  return askChoice(port, request);
}

// A side just like the one saved before is almost always a disk that was
// not turned at "Read next".
bool askReadAgain(const Port& port) {
  ChoiceRequest request;
  request.caption = "Same side";
  request.text = "This is the same side again. Turn the disk and read it, or keep it?";
  request.firstButton = "Read again";
  request.secondButton = "Keep it";
  request.widthDlu = 220;
  return askChoice(port, request);
}

// step says what to do, from the numbers of the side just saved.
bool askReadNext(const Port& port, const std::string& step) {
  ChoiceRequest request;
  request.caption = "Next disk";
  request.text = (step.empty() ? std::string("Insert the next side") : step) +
                 ", then click \"Read next\", or click \"Done\" to finish.";
  request.firstButton = "Read next";
  request.secondButton = "Done";
  request.widthDlu = 220;
  request.purpose = Purpose::NextSide;
  request.escapeChoosesSecond = true;
  return askChoice(port, request);
}

// After each pass: what the passes of the side hold together.
void logPass(const Port& port, const SideMerge& merge, MergeResult result) {
  if (result == MergeResult::OtherStructure)
    portLog(port, "This pass holds other blocks than the one before: the passes are not merged.\n");
  if (result == MergeResult::Disagree) {
    for (int i : merge.disagreeing)
      portLogf(port, "%s read well in two passes with different bytes.\n", blockName(merge.blocks, i).c_str());
    portLog(port, "The passes disagree: the side is read afresh.\n\n");
    return;
  }
  int bad = badBlockCount(merge.blocks);
  if (bad > 0) {
    portLogf(port, "Pass %d: %d block%s still bad.\n\n", merge.passes, bad, bad == 1 ? "" : "s");
  } else if (merge.passes > 1) {
    portLogf(port, "Pass %d: every block read.\n", merge.passes);
  }
}

// A side stopped with bad blocks is kept when its first two blocks read
// well: up to its first bad block, as a single pass has always kept it.
bool worthKeeping(const SideMerge& merge) {
  return merge.blocks.size() >= 2 && merge.blocks[0].state == BlockState::Good &&
         merge.blocks[1].state == BlockState::Good;
}

// The side's letter replaces the extension of the file name (not of a
// folder on the way to it); letters written earlier in this operation are
// not written again: the next unused one is taken.
std::string gameDoctorName(const std::string& path, const uint8_t* side, std::set<char>& used) {
  char letter = side[18] == 'S' ? 'S' : side[24] < 16 ? static_cast<char>('A' + side[24]) : 'A';
  char free = letter;
  while (free <= 'Z' && used.count(free)) ++free;
  if (free <= 'Z') letter = free;
  used.insert(letter);
  size_t slash = path.find_last_of("/\\");
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < nameStart) dot = path.size();
  return path.substr(0, dot) + '.' + letter;
}

// A save that could not be written completely (a full disk, say) is named
// with the system's reason, never reported as saved.
void cantWrite(const Port& port, const std::string& path, const FileSave& save) {
  portLogf(port, "Can't write to %s\n", path.c_str());
  if (!save.error.empty()) portLogf(port, "%s.\n", save.error.c_str());
}

// The saved dump takes the name of the one game of the DAT it is; a file
// of that name stays as it is, and so does the dump's own name then.
void nameAfterGame(const Port& port, std::string& path, const std::string& game) {
  if (game.empty()) {
    portLog(port, "Not named from the DAT: it knows no one game that this dump is.\n");
    return;
  }
  const std::string named = pathNamedAfter(path, game);
  if (named == path) return;
  std::string error;
  if (!renameWithoutReplacing(path, named, error)) {
    portLogf(port, "Not named from the DAT: %s.\n", error.c_str());
    return;
  }
  path = named;
}

// What the read does next: a pass of the side in the drive, a pass after
// one that failed (once the user says Retry), or the end.
enum class Step { Pass, RetryPass, Finish };

// One read: the file it saves into, the side whose passes it merges, and
// what it has saved. Each step says which comes next.
class SideReader {
 public:
  SideReader(Connection& connection, std::string& path, ImageFormat format, const Port& port,
             const ReadNaming& naming, ReadTally& tally)
      : connection(connection), path(path), format(format), port(port), naming(naming), tally(tally),
        received(kReceiveBytes), symbols(4 * kReceiveBytes) {
    std::memcpy(header, fdsFileHeader, sizeof header);
  }

  // Everything goes to a temporary file first: a file of the chosen name
  // is replaced only by a whole save, and a folder that takes no file is
  // found before the drive starts.
  bool beginFile() {
    if (beginSave(save, path)) return true;
    cantWrite(port, path, save);
    portLog(port, "Failed.\n\n");
    return false;
  }

  Step next(Step step) {
    if (portStopRequested(port)) return stop();
    bool afterFailure = step == Step::RetryPass;
    if (afterFailure && !askRetry(port)) return stopWithBadBlocks();
    return readPass(afterFailure);
  }

  // The FDS file's header once its sides are known, and the last line.
  ReadOutcome finish();

 private:
  Step stop() {
    outcome = kReadStoppedByUser;
    return Step::Finish;
  }
  Step fail() {
    outcome = kReadFailed;
    return Step::Finish;
  }
  Step fileFailed() {
    fileLost = true;
    return Step::Finish;
  }
  Step stopWithBadBlocks();
  Step readPass(bool afterFailure);
  Step noSideInDrive(bool afterFailure);
  Step saveWholePass(int count);
  Step mergeIntoSide(int count);
  Step keepSide();
  bool saveSide();

  Connection& connection;
  std::string& path;
  const ImageFormat format;
  const Port& port;
  const ReadNaming& naming;
  ReadTally& tally;
  ReadOutcome outcome = kReadDone;
  FileSave save;
  bool fileLost = false;  // the file could not take what was read
  // The header of this file alone, its side count that of this file's sides.
  uint8_t header[sizeof fdsFileHeader];
  int sidesSaved = 0;
  std::set<char> lettersUsed;
  std::vector<uint8_t> received;
  std::vector<uint8_t> symbols;
  SideMerge merge;                   // the passes of the side being read
  bool dataAfterFiles = false;       // the last pass found a block after the files
  std::vector<SideBlock> lastSaved;  // the side saved before it
  std::string nextStep;              // what the user does for the side after it
  std::string lastSideName;          // of the side saved last
};

Step SideReader::stopWithBadBlocks() {
  if (!worthKeeping(merge)) return stop();
  int bad = badBlockCount(merge.blocks);
  portLogf(port, "Kept with %d bad block%s.\n", bad, bad == 1 ? "" : "s");
  if (!saveSide()) fileFailed();
  return stop();
}

Step SideReader::readPass(bool afterFailure) {
  if (merge.passes == 0) portTell(port, BlockMap{});
  // Starting a read changes nothing on the disk: a refused start is tried again.
  if (!retried([&] { return dev_driveStart(connection, false); })) return noSideInDrive(afterFailure);
  portLog(port, "Reading...\n");
  int count = readSideSymbols(connection, received, symbols, port);
  if (count == kReadStopped) return stop();
  if (count < 0) {
    portLog(port, "Disk read error.\n");
    return Step::RetryPass;
  }
  // RAW and BIN keep the pass as it was read: nothing is decoded to merge.
  if (format == kFormatRaw || format == kFormatBin) return saveWholePass(count);
  return mergeIntoSide(count);
}

Step SideReader::noSideInDrive(bool afterFailure) {
  // A gadget that no longer answers at all was pulled out (or hangs): the
  // drive is not to blame.
  const bool gadgetAnswers = emuReadState(connection) >= 0;
  // After a side was saved and the user asked for the next, a drive
  // without a side means there is none: what was read is whole.
  if (gadgetAnswers && sidesSaved > 0 && merge.passes == 0 && !afterFailure) {
    portLog(port, "There is no further side on this disk.\n");
    return Step::Finish;
  }
  portLog(port, "dev_readStart() failed\n");
  tally.failure = gadgetAnswers ? "the drive did not start reading: is a disk in it?"
                                : "the gadget stopped answering: is it still plugged in?";
  return fail();
}

Step SideReader::saveWholePass(int count) {
  // Decoded all the same, quietly, for what the side says about itself;
  // before the BIN conversion, which marks the symbols.
  if (SideScan scan = scanSide(symbols.data(), 4 * count, true); scan.found)
    logReadSide(port, scan.blocks, scan.dataAfterFiles);
  bool written;
  if (format == kFormatRaw) {
    written = saveBytes(save, received.data(), count);
  } else {
    std::vector<uint8_t> bin;
    int length = 0;
    symbolsToBin(symbols.data(), 4 * count, bin, length);
    written = saveBytes(save, bin.data(), length);
  }
  if (!written || !finishSave(save, path)) return fileFailed();
  portLogf(port, "Saved %s.\n\n", path.c_str());
  tally.sidesSaved = 1;
  tally.files.push_back(path);
  return Step::Finish;
}

Step SideReader::mergeIntoSide(int count) {
  SideScan pass = scanSide(symbols.data(), 4 * count);
  dataAfterFiles = pass.dataAfterFiles;
  if (!pass.found) {
    portLog(port, "Disk decode error.\n\n");
    return Step::RetryPass;
  }
  MergeResult result = mergePass(merge, pass);
  portTell(port, blockMapOf(merge.blocks));
  logPass(port, merge, result);
  if (result == MergeResult::Disagree) {
    // Neither pass's bytes are chosen: the side counts as failed until a
    // fresh set of passes agrees.
    merge = SideMerge{};
    return Step::RetryPass;
  }
  if (!sideComplete(merge.blocks)) return Step::RetryPass;
  return keepSide();
}

Step SideReader::keepSide() {
  if (sameSide(lastSaved, merge.blocks) && askReadAgain(port)) {
    portLog(port, "The same side again: not saved.\n\n");
    merge = SideMerge{};
    return Step::Pass;
  }
  if (!saveSide()) return fileFailed();
  return askReadNext(port, nextStep) ? Step::Pass : Step::Finish;
}

// Saves the merged side; false when the file could not take it.
bool SideReader::saveSide() {
  std::vector<uint8_t> image = sideImage(merge.blocks, format);
  int infoAt = format == kFormatGameDoctor ? 3 : 0;
  int infoLength = static_cast<int>(image.size()) - infoAt;
  nextStep = nextSideStep(image.data() + infoAt, infoLength);
  std::string name = sideName(image.data() + infoAt, infoLength);
  if (!name.empty()) portLogf(port, "Read %s.\n", name.c_str());
  lastSideName = name.empty() ? sideAtPosition(sidesSaved) : name;
  logReadSide(port, merge.blocks, dataAfterFiles);
  if (format == kFormatGameDoctor) {
    path = gameDoctorName(path, image.data(), lettersUsed);
    const bool existed = fileExists(path);
    if (!saveBytes(save, image.data(), static_cast<int>(image.size())) || !finishSave(save, path)) return false;
    portLogf(port, "Saved %s.\n\n", path.c_str());
    tally.files.push_back(path);
    tally.replaced = tally.replaced || existed;
    tally.lastSide = lastSideName;
    // The next side's file, ready before the drive starts again.
    if (!beginSave(save, path)) return false;
  } else if (format == kFormatQd) {
    // The checksums as the disk gave them, not made afresh.
    bool fits = true;
    std::vector<uint8_t> qd = qdSideOfRead(merge.blocks, fits);
    if (!fits) portLog(port, "Warning! Data lost, the side exceeds a QD side (save as Game Doctor?)\n");
    if (!saveBytes(save, qd.data(), qd.size())) return false;
  } else {
    if (sidesSaved == 0 && !saveBytes(save, header, sizeof header)) return false;
    if (!saveBytes(save, image.data(), kDiskSideSize)) return false;
  }
  lastSaved = merge.blocks;
  merge = SideMerge{};
  ++sidesSaved;
  if (format == kFormatGameDoctor) tally.sidesSaved = sidesSaved;
  return true;
}

ReadOutcome SideReader::finish() {
  if (!fileLost && (format == kFormatFds || format == kFormatQd) && sidesSaved > 0) {
    header[4] = static_cast<uint8_t>(sidesSaved);
    // A QD file has no header.
    bool headed = format == kFormatQd || saveBytesAt(save, 0, header, sizeof header);
    const bool existed = fileExists(path);
    if (headed && finishSave(save, path)) {
      tally.replaced = existed;
      tally.lastSide = lastSideName;
      // The hashes of the file as saved, just above the line that names it.
      const std::string game = logDumpCheck(path, naming.datFile);
      if (naming.nameFromDat) nameAfterGame(port, path, game);
      portLogf(port, "Saved %s.\n\n", path.c_str());
      tally.sidesSaved = sidesSaved;
      tally.files.push_back(path);
    } else {
      fileLost = true;
    }
  }
  if (fileLost) {
    cantWrite(port, path, save);
    outcome = kReadFailed;
  }
  abandonSave(save);
  portLog(port, outcome == kReadDone           ? "Done.\n\n"
                : outcome == kReadStoppedByUser ? "Stopped.\n\n"
                                                : "Failed.\n\n");
  return outcome;
}

}  // namespace

ImageFormat saveFormat(const std::string& path, int filterIndex) {
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "fds") return kFormatFds;
    if (extension == "bin") return kFormatBin;
    if (extension == "raw") return kFormatRaw;
    if (extension == "qd") return kFormatQd;
    if (extension.size() == 1 && std::isalpha(static_cast<unsigned char>(extension[0]))) return kFormatGameDoctor;
  }
  static constexpr ImageFormat formats[5] = {kFormatFds, kFormatGameDoctor, kFormatBin, kFormatRaw, kFormatQd};
  return filterIndex >= 0 && filterIndex < 5 ? formats[filterIndex] : kFormatFds;
}

int readSideSymbols(Connection& connection, std::vector<uint8_t>& received, std::vector<uint8_t>& symbols,
                    const Port& port) {
  int count = readSide(connection, received, port);
  for (int i = 0; i < count; ++i) received[i] = reverseGroups(received[i]);
  if (count > 0) rawToSymbols(received.data(), count, symbols.data());
  return count;
}

ReadOutcome dev_readStart(Connection& connection, std::string& path, ImageFormat format, const Port& port,
                          const ReadNaming& naming, ReadTally* tally) {
  PortLogScope logScope(port);
  ReadTally unused;
  SideReader reader(connection, path, format, port, naming, tally ? *tally : unused);
  if (!reader.beginFile()) return kReadFailed;
  Step step = Step::Pass;
  while (step != Step::Finish) step = reader.next(step);
  return reader.finish();
}

FileRequest diskReadSaveRequest(int filterIndex) {
  FileRequest request;
  request.save = true;
  request.title = "Save";
  request.filters = {{"FDS file (*.FDS)", "*.FDS"},
                     {"Game Doctor (*.A,B,C..)", "*.?"},
                     {"Bin (*.BIN)", "*.BIN"},
                     {"Raw (*.RAW)", "*.RAW"},
                     {"QD (*.QD)", "*.QD"}};
  request.filterIndex = filterIndex;
  request.defaultExtension = "FDS";
  request.purpose = Purpose::SaveDump;
  return request;
}

void readDiskThread(Connection& connection, const Port& port, DiskDialogFilters& filters, const ReadNaming& naming) {
  FileAnswer answer = portAskFile(port, diskReadSaveRequest(filters.read));
  if (!answer.accepted || answer.path.empty()) return;
  if (!mayReplaceFile(answer.path, port)) return;
  filters.read = answer.filterIndex;
  ImageFormat format = saveFormat(answer.path, answer.filterIndex);

  auto reason = std::make_shared<std::string>();
  const Port watched = portKeepingReason(port, reason);
  PortLogScope logScope(watched);
  portTell(watched, Busy{true});
  ReadOutcome outcome = kReadFailed;
  ReadTally tally;
  if (!dev_open(connection, watched)) {
    portLog(watched, "dev_open() failed\n");
    *reason = dev_openError(connection);
    portLog(watched, "Failed.\n\n");
  } else {
    outcome = dev_readStart(connection, answer.path, format, watched, naming, &tally);
  }
  portTell(port, StatusText{readResultText(outcome, tally, *reason)});
  portTell(port, Busy{false});
  portTell(port, Progress{0.0f});
}
