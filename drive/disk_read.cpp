#include "drive/disk_read.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "core/log.h"
#include "core/replace_question.h"
#include "device/connection.h"
#include "device/transport.h"
#include "disk/dat_naming.h"
#include "disk/dump_check.h"
#include "disk/file_save.h"
#include "disk/qd_image.h"
#include "disk/read_analysis.h"
#include "disk/side.h"
#include "disk/side_scan.h"
#include "disk/track_decode.h"
#include "drive/disk_ui.h"
#include "drive/side_names.h"
#include "drive/side_report.h"

namespace {

constexpr int kReceiveBytes = kReadBufferBytes;
constexpr int kChunkBytes = 254;
constexpr int kLastFullChunkStart = kReceiveBytes - kChunkBytes;  // 147,202
constexpr int kProgressChunkBytes = 20 * kChunkBytes;            // 5,080

// The save dialog's filter, kept for the life of the process.
int rememberedFilter = 0;
std::atomic<bool> nameFromDatChosen{false};

// The four 2-bit groups of a byte in reverse order: the gadget sends the
// first symbol in bits 7-6, files keep it in bits 1-0.
uint8_t reverseGroups(uint8_t b) {
  return static_cast<uint8_t>(((b & 0x03) << 6) | ((b & 0x0C) << 2) | ((b & 0x30) >> 2) | ((b & 0xC0) >> 6));
}

// The number of bytes read; kReadFetchFailed or kReadStopped.
int readSide(std::vector<uint8_t>& received, const ProgressSpan* progress) {
  int count = 0;
  for (;;) {
    if (diskStopRequested()) return kReadStopped;
    int n = dev_readChunk(received.data() + count);
    if (n < 0) return kReadFetchFailed;
    count += n;
    if (count % kProgressChunkBytes == 0) reportProgress(progress, static_cast<float>(count) / kReceiveBytes);
    if (n != kChunkBytes || count >= kLastFullChunkStart) return count;
  }
}

// The two-button dialogs of a read; true for the first (default) button.
bool askChoice(const char* caption, const char* text, const char* first, const char* second,
               int widthDlu) {
  ChoiceRequest request;
  request.caption = caption;
  request.text = text;
  request.firstButton = first;
  request.secondButton = second;
  request.widthDlu = widthDlu;
  return diskAskChoice(request) == 1;
}

bool askRetry() { return askChoice("Error", "Disk read failed.", "Retry", "Stop", 171); }

// A side just like the one saved before is almost always a disk that was
// not turned at "Read next".
bool askReadAgain() {
  return askChoice("Same side", "This is the same side again. Turn the disk and read it, or keep it?",
                   "Read again", "Keep it", 220);
}

// After each pass: what the passes of the side hold together.
void logPass(const SideMerge& merge, MergeResult result) {
  if (result == MergeResult::OtherStructure)
    logMessage("This pass holds other blocks than the one before: the passes are not merged.\n");
  if (result == MergeResult::Disagree) {
    for (int i : merge.disagreeing)
      logMessage("%s read well in two passes with different bytes.\n", blockName(merge.blocks, i).c_str());
    logMessage("The passes disagree: the side is read afresh.\n\n");
    return;
  }
  int bad = badBlockCount(merge.blocks);
  if (bad > 0) {
    logMessage("Pass %d: %d block%s still bad.\n\n", merge.passes, bad, bad == 1 ? "" : "s");
  } else if (merge.passes > 1) {
    logMessage("Pass %d: every block read.\n", merge.passes);
  }
}

// A side stopped with bad blocks is kept when its first two blocks read
// well: up to its first bad block, as a single pass has always kept it.
bool worthKeeping(const SideMerge& merge) {
  return merge.blocks.size() >= 2 && merge.blocks[0].state == BlockState::Good &&
         merge.blocks[1].state == BlockState::Good;
}

// step says what to do, from the numbers of the side just saved.
bool askReadNext(const std::string& step) {
  ChoiceRequest request;
  request.caption = "Next disk";
  request.text = (step.empty() ? std::string("Insert the next side") : step) +
                 ", then click \"Read next\", or click \"Done\" to finish.";
  request.firstButton = "Read next";
  request.secondButton = "Done";
  request.widthDlu = 220;
  request.purpose = Purpose::NextSide;
  request.escapeChoosesSecond = true;
  return diskAskChoice(request) == 1;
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
void cantWrite(const std::string& path, const FileSave& save) {
  logMessage("Can't write to %s\n", path.c_str());
  if (!save.error.empty()) logMessage("%s.\n", save.error.c_str());
}

// The saved dump takes the name of the one game of the DAT it is; a file
// of that name stays as it is, and so does the dump's own name then.
void nameAfterGame(std::string& path, const std::string& game) {
  if (game.empty()) {
    logMessage("Not named from the DAT: it knows no one game that this dump is.\n");
    return;
  }
  const std::string named = pathNamedAfter(path, game);
  if (named == path) return;
  std::string error;
  if (!renameWithoutReplacing(path, named, error)) {
    logMessage("Not named from the DAT: %s.\n", error.c_str());
    return;
  }
  path = named;
}

}  // namespace

void setNameFromDat(bool on) { nameFromDatChosen = on; }
bool nameFromDat() { return nameFromDatChosen.load(); }

int saveFormat(const std::string& path, int filterIndex) {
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
  static constexpr int formats[5] = {kFormatFds, kFormatGameDoctor, kFormatBin, kFormatRaw, kFormatQd};
  return filterIndex >= 0 && filterIndex < 5 ? formats[filterIndex] : kFormatFds;
}

void resetDiskRead() {
  rememberedFilter = 0;
  nameFromDatChosen = false;
}

int readSideSymbols(std::vector<uint8_t>& received, std::vector<uint8_t>& symbols,
                    const ProgressSpan* progress) {
  int count = readSide(received, progress);
  for (int i = 0; i < count; ++i) received[i] = reverseGroups(received[i]);
  if (count > 0) rawToSymbols(received.data(), count, symbols.data());
  return count;
}

ReadOutcome dev_readStart(std::string& path, int format, const ProgressSpan* progress, const ReadNaming& naming) {
  ReadOutcome outcome = kReadDone;
  std::vector<uint8_t> received(kReceiveBytes);
  std::vector<uint8_t> symbols(4 * kReceiveBytes);
  // Everything goes to a temporary file first: a file of the chosen name
  // is replaced only by a whole save, and a folder that takes no file is
  // found before the drive starts.
  FileSave save;
  if (!beginSave(save, path)) {
    cantWrite(path, save);
    logMessage("Failed.\n\n");
    return kReadFailed;
  }
  // The header of this file alone, its side count that of this file's sides.
  uint8_t header[sizeof fdsFileHeader];
  std::memcpy(header, fdsFileHeader, sizeof header);
  int sidesSaved = 0;
  bool fileFailed = false;
  bool retry = false;
  bool askedAgain = false;  // the drive starts again for a side that failed
  std::set<char> lettersUsed;
  SideMerge merge;                   // the passes of the side being read
  bool dataAfterFiles = false;       // the last pass found a block after the files
  std::vector<SideBlock> lastSaved;  // the side saved before it
  std::string nextStep;              // what the user does for the side after it
  // Saves the merged side; false when the file could not take it.
  auto saveSide = [&]() {
    std::vector<uint8_t> image = sideImage(merge.blocks, format);
    int infoAt = format == kFormatGameDoctor ? 3 : 0;
    int infoLength = static_cast<int>(image.size()) - infoAt;
    nextStep = nextSideStep(image.data() + infoAt, infoLength);
    if (std::string name = sideName(image.data() + infoAt, infoLength); !name.empty())
      logMessage("Read %s.\n", name.c_str());
    logReadSide(merge.blocks, dataAfterFiles);
    if (format == kFormatGameDoctor) {
      path = gameDoctorName(path, image.data(), lettersUsed);
      if (!saveBytes(save, image.data(), static_cast<int>(image.size())) || !finishSave(save, path)) return false;
      logMessage("Saved %s.\n\n", path.c_str());
      // The next side's file, ready before the drive starts again.
      if (!beginSave(save, path)) return false;
    } else if (format == kFormatQd) {
      // The checksums as the disk gave them, not made afresh.
      bool fits = true;
      std::vector<uint8_t> qd = qdSideOfRead(merge.blocks, fits);
      if (!fits) logMessage("Warning! Data lost, the side exceeds a QD side (save as Game Doctor?)\n");
      if (!saveBytes(save, qd.data(), qd.size())) return false;
    } else {
      if (sidesSaved == 0 && !saveBytes(save, header, sizeof header)) return false;
      if (!saveBytes(save, image.data(), kDiskSideSize)) return false;
    }
    lastSaved = merge.blocks;
    merge = SideMerge{};
    ++sidesSaved;
    return true;
  };
  for (;;) {
    if (diskStopRequested()) {
      outcome = kReadStoppedByUser;
      break;
    }
    if (retry && !askRetry()) {
      outcome = kReadStoppedByUser;
      if (worthKeeping(merge)) {
        int bad = badBlockCount(merge.blocks);
        logMessage("Kept with %d bad block%s.\n", bad, bad == 1 ? "" : "s");
        fileFailed = !saveSide();
      }
      break;
    }
    askedAgain = retry;
    retry = false;
    if (merge.passes == 0) diskShowBlocks({});
    if (!dev_driveStart(false)) {
      // After a side was saved and the user asked for the next, a drive
      // without a side means there is none: what was read is whole.
      if (sidesSaved > 0 && merge.passes == 0 && !askedAgain) {
        logMessage("There is no further side on this disk.\n");
        break;
      }
      logMessage("dev_readStart() failed\n");
      outcome = kReadFailed;
      break;
    }
    logMessage("Reading...\n");
    int count = readSideSymbols(received, symbols, progress);
    if (count == kReadStopped) {
      outcome = kReadStoppedByUser;
      break;
    }
    if (count < 0) {
      logMessage("Disk read error.\n");
      retry = true;
      continue;
    }
    // RAW and BIN keep the pass as it was read: nothing is decoded to merge.
    if (format == kFormatRaw || format == kFormatBin) {
      // Decoded all the same, quietly, for what the side says about itself;
      // before the BIN conversion, which marks the symbols.
      if (SideScan scan = scanSide(symbols.data(), 4 * count, true); scan.found)
        logReadSide(scan.blocks, scan.dataAfterFiles);
      bool written;
      if (format == kFormatRaw) {
        written = saveBytes(save, received.data(), count);
      } else {
        std::vector<uint8_t> bin;
        int length = 0;
        symbolsToBin(symbols.data(), 4 * count, bin, length);
        written = saveBytes(save, bin.data(), length);
      }
      if (!written || !finishSave(save, path)) {
        fileFailed = true;
        break;
      }
      logMessage("Saved %s.\n\n", path.c_str());
      break;
    }
    SideScan pass = scanSide(symbols.data(), 4 * count);
    dataAfterFiles = pass.dataAfterFiles;
    if (!pass.found) {
      logMessage("Disk decode error.\n\n");
      retry = true;
      continue;
    }
    MergeResult result = mergePass(merge, pass);
    diskShowBlocks(merge.blocks);
    logPass(merge, result);
    if (result == MergeResult::Disagree) {
      // Neither pass's bytes are chosen: the side counts as failed until a
      // fresh set of passes agrees.
      merge = SideMerge{};
      retry = true;
      continue;
    }
    if (!sideComplete(merge.blocks)) {
      retry = true;
      continue;
    }
    if (sameSide(lastSaved, merge.blocks) && askReadAgain()) {
      logMessage("The same side again: not saved.\n\n");
      merge = SideMerge{};
      continue;
    }
    if (!saveSide()) {
      fileFailed = true;
      break;
    }
    if (!askReadNext(nextStep)) break;
  }
  if (!fileFailed && (format == kFormatFds || format == kFormatQd) && sidesSaved > 0) {
    header[4] = static_cast<uint8_t>(sidesSaved);
    // A QD file has no header.
    bool headed = format == kFormatQd || saveBytesAt(save, 0, header, sizeof header);
    if (headed && finishSave(save, path)) {
      // The hashes of the file as saved, just above the line that names it.
      const std::string game = logDumpCheck(path, naming.datFile);
      if (naming.nameFromDat) nameAfterGame(path, game);
      logMessage("Saved %s.\n\n", path.c_str());
    } else {
      fileFailed = true;
    }
  }
  if (fileFailed) {
    cantWrite(path, save);
    outcome = kReadFailed;
  }
  abandonSave(save);
  logMessage(outcome == kReadDone ? "Done.\n\n" : outcome == kReadStoppedByUser ? "Stopped.\n\n" : "Failed.\n\n");
  return outcome;
}

FileRequest diskReadSaveRequest() {
  FileRequest request;
  request.save = true;
  request.title = "Save";
  request.filters = {{"FDS file (*.FDS)", "*.FDS"},
                     {"Game Doctor (*.A,B,C..)", "*.?"},
                     {"Bin (*.BIN)", "*.BIN"},
                     {"Raw (*.RAW)", "*.RAW"},
                     {"QD (*.QD)", "*.QD"}};
  request.filterIndex = rememberedFilter;
  request.defaultExtension = "FDS";
  request.purpose = Purpose::SaveDump;
  return request;
}

int readDiskThread() {
  FileRequest request = diskReadSaveRequest();
  FileAnswer answer = diskAskFile(request);
  if (!answer.accepted || answer.path.empty()) return 0;
  if (!mayReplaceFile(answer.path, diskAskMessage)) return 0;
  rememberedFilter = answer.filterIndex;
  int format = saveFormat(answer.path, answer.filterIndex);

  diskSetBusy(true);
  setLogSink(diskLogSink);
  if (!dev_open(Port{})) {
    logMessage("dev_open() failed\n");
    logMessage("Failed.\n\n");
  } else {
    ProgressSpan span{diskProgress, 0.0f, 1.0f};
    ReadNaming naming;
    naming.nameFromDat = nameFromDat();
    dev_readStart(answer.path, format, &span, naming);
  }
  setLogSink(nullptr);
  diskSetBusy(false);
  diskProgress(0.0f);
  return 0;
}
