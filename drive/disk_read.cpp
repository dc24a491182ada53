#include "drive/disk_read.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "app/log.h"
#include "app/replace_question.h"
#include "device/connection.h"
#include "device/transport.h"
#include "disk/dump_check.h"
#include "disk/file_save.h"
#include "disk/read_analysis.h"
#include "disk/side.h"
#include "disk/track_decode.h"
#include "drive/disk_ui.h"

namespace {

constexpr int kReceiveBytes = 147456;
constexpr int kChunkBytes = 254;
constexpr int kLastFullChunkStart = kReceiveBytes - kChunkBytes;  // 147,202
constexpr int kProgressChunkBytes = 20 * kChunkBytes;            // 5,080

// The save dialog's filter, kept for the life of the process.
int rememberedFilter = 0;

// The four 2-bit groups of a byte in reverse order: the gadget sends the
// first symbol in bits 7-6, files keep it in bits 1-0.
uint8_t reverseGroups(uint8_t b) {
  return static_cast<uint8_t>(((b & 0x03) << 6) | ((b & 0x0C) << 2) | ((b & 0x30) >> 2) | ((b & 0xC0) >> 6));
}

constexpr int kFetchFailed = -1;
constexpr int kStopped = -2;

// The number of bytes read; kFetchFailed or kStopped.
int readSide(std::vector<uint8_t>& received, const ProgressSpan* progress) {
  int count = 0;
  for (;;) {
    if (diskStopRequested()) return kStopped;
    int n = dev_readChunk(received.data() + count);
    if (n < 0) return kFetchFailed;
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

bool askReadNext() {
  return askChoice("Next disk", "Insert next disk or click \"Done\" to finish.", "Read next", "Done", 155);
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

}  // namespace

void resetDiskRead() { rememberedFilter = 0; }

void dev_readStart(std::string& path, int format, const ProgressSpan* progress) {
  enum Outcome { kDone, kStoppedByUser, kFailed } outcome = kDone;
  std::vector<uint8_t> received(kReceiveBytes);
  std::vector<uint8_t> symbols(4 * kReceiveBytes);
  // Everything goes to a temporary file first: a file of the chosen name
  // is replaced only by a whole save, and a folder that takes no file is
  // found before the drive starts.
  FileSave save;
  if (!beginSave(save, path)) {
    cantWrite(path, save);
    logMessage("Failed.\n\n");
    return;
  }
  // The header of this file alone, its side count that of this file's sides.
  uint8_t header[sizeof fdsFileHeader];
  std::memcpy(header, fdsFileHeader, sizeof header);
  int sidesSaved = 0;
  bool fileFailed = false;
  bool retry = false;
  std::set<char> lettersUsed;
  for (;;) {
    if (diskStopRequested()) {
      outcome = kStoppedByUser;
      break;
    }
    if (retry && !askRetry()) {
      outcome = kStoppedByUser;
      break;
    }
    retry = false;
    if (!dev_driveStart(false)) {
      logMessage("dev_readStart() failed\n");
      outcome = kFailed;
      break;
    }
    logMessage("Reading...\n");
    int count = readSide(received, progress);
    if (count == kStopped) {
      outcome = kStoppedByUser;
      break;
    }
    if (count < 0) {
      logMessage("Disk read error.\n");
      retry = true;
      continue;
    }
    for (int i = 0; i < count; ++i) {
      received[i] = reverseGroups(received[i]);
      for (int k = 0; k < 4; ++k) symbols[4 * i + k] = (received[i] >> (2 * k)) & 3;
    }
    if (format == kFormatRaw || format == kFormatBin) {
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
    const uint8_t* result = nullptr;
    int length = block_decode(format, &result, symbols.data(), 4 * count);
    if (length == 0) {
      logMessage("Disk decode error.\n\n");
      retry = true;
      continue;
    }
    if (format == kFormatGameDoctor) {
      path = gameDoctorName(path, result, lettersUsed);
      if (!saveBytes(save, result, length) || !finishSave(save, path)) {
        fileFailed = true;
        break;
      }
      logMessage("Saved %s.\n\n", path.c_str());
      // The next side's file, ready before the drive starts again.
      if (!beginSave(save, path)) {
        fileFailed = true;
        break;
      }
    } else {
      if (sidesSaved == 0 && !saveBytes(save, header, sizeof header)) {
        fileFailed = true;
        break;
      }
      if (!saveBytes(save, result, kDiskSideSize)) {
        fileFailed = true;
        break;
      }
    }
    ++sidesSaved;
    if (!askReadNext()) break;
  }
  if (!fileFailed && format == kFormatFds && sidesSaved > 0) {
    header[4] = static_cast<uint8_t>(sidesSaved);
    if (saveBytesAt(save, 0, header, sizeof header) && finishSave(save, path)) {
      // The hashes of the file as saved, just above the line that names it.
      logDumpCheck(path);
      logMessage("Saved %s.\n\n", path.c_str());
    } else {
      fileFailed = true;
    }
  }
  if (fileFailed) {
    cantWrite(path, save);
    outcome = kFailed;
  }
  abandonSave(save);
  logMessage(outcome == kDone ? "Done.\n\n" : outcome == kStoppedByUser ? "Stopped.\n\n" : "Failed.\n\n");
}

FileRequest diskReadSaveRequest() {
  FileRequest request;
  request.save = true;
  request.title = "Save";
  request.filters = {{"FDS file (*.FDS)", "*.FDS"},
                     {"Game Doctor (*.A,B,C..)", "*.?"},
                     {"Bin (*.BIN)", "*.BIN"},
                     {"Raw (*.RAW)", "*.RAW"}};
  request.filterIndex = rememberedFilter;
  request.defaultExtension = "FDS";
  request.purpose = "disk read";
  return request;
}

int readDiskThread() {
  FileRequest request = diskReadSaveRequest();
  FileAnswer answer = diskAskFile(request);
  if (!answer.accepted || answer.path.empty()) return 0;
  if (!mayReplaceFile(answer.path, diskAskMessage)) return 0;
  rememberedFilter = answer.filterIndex;
  static constexpr int formats[4] = {kFormatFds, kFormatGameDoctor, kFormatBin, kFormatRaw};
  int format = answer.filterIndex >= 0 && answer.filterIndex < 4 ? formats[answer.filterIndex] : kFormatFds;

  diskSetBusy(true);
  setLogSink(diskLogSink);
  if (!dev_open()) {
    logMessage("dev_open() failed\n");
    logMessage("Failed.\n\n");
  } else {
    ProgressSpan span{diskProgress, 0.0f, 1.0f};
    dev_readStart(answer.path, format, &span);
  }
  setLogSink(nullptr);
  diskSetBusy(false);
  diskProgress(0.0f);
  return 0;
}
