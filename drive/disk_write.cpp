#include "drive/disk_write.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "device/connection.h"
#include "device/transport.h"
#include "disk/image_files.h"
#include "disk/qd_image.h"
#include "disk/side.h"
#include "disk/side_scan.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"
#include "drive/disk_read.h"
#include "drive/disk_ui.h"
#include "drive/side_names.h"

namespace {

constexpr int kTrackBufferSize = kLeadInBytes + kWriteTrackSize;  // 73,728
constexpr int kReportBytes = 255;
constexpr int kFillerLimit = 131072;
constexpr int kProgressStep = 2550;  // every tenth report
constexpr float kProgressWhole = 139264.0f;

// The open dialog's filter, kept for the life of the process.
int rememberedFilter = 0;
std::atomic<bool> verifyChosen{false};

// While a side is converted, the converter's trace lines reach the log box too.
void traceIntoLog(const char* text) { logMessage("%s", text); }

// The stream's length; dataEnd receives how much of it must reach the disk.
int convertSide(int format, const std::vector<uint8_t>& file, int offset, std::vector<uint8_t>& track,
                int& dataEnd) {
  uint8_t* area = track.data() + kLeadInBytes;
  int length = static_cast<int>(file.size());
  int used = 0;
  switch (format) {
    case kFormatBin:
      used = binToTrack(file.data(), length, area);
      break;
    case kFormatRaw: {
      int streamLength = rawToWriteStream(length, file.data());
      if (streamLength == 0) logMessage("Side start not found.\n");
      dataEnd = std::min(streamLength, writeStreamDataEnd());
      return streamLength;
    }
    case kFormatGameDoctor:
      used = gdSideToTrack(area, file.data(), kWriteTrackSize, length);
      break;
    default: {
      // A file that ends inside the side reads as zeros there.
      DiskSide side{};
      int available = std::clamp(length - offset, 0, kDiskSideSize);
      if (available) std::memcpy(side.data(), file.data() + offset, available);
      used = fdsSideToTrack(area, side.data(), kWriteTrackSize);
      break;
    }
  }
  if (used == 0) {
    // The other converters say why on the trace, which reaches the log here.
    if (format == kFormatBin) logMessage("Side start not found.\n");
    return 0;
  }
  int streamLength = trackToWriteStream(track.data(), kLeadInBytes + used);
  dataEnd = streamLength;
  // A BIN file holds what the drive read after the side as well.
  if (int end = format == kFormatBin ? trackDataEnd(area, used) : 0; end > 0)
    dataEnd = std::min(streamLength, 2 * (kLeadInBytes + end));
  return streamLength;
}

// The blocks of the side as it was sent: what reading it back must give.
std::vector<SideBlock> writtenBlocks(int format, const std::vector<uint8_t>& file, const std::vector<uint8_t>& track) {
  if (format == kFormatRaw) {
    std::vector<uint8_t> symbols(4 * file.size());
    rawToSymbols(file.data(), static_cast<int>(file.size()), symbols.data());
    return scanSide(symbols.data(), static_cast<int>(symbols.size()), true).blocks;
  }
  std::vector<uint8_t> slot(kTrackSlotSize, 0);
  std::copy_n(track.begin() + kLeadInBytes, kTrackAreaSize, slot.begin() + kSlotHeaderSize);
  trackToSymbols(slot.data());
  return scanSide(symbolBuffer(), kSlotSymbols, true).blocks;
}

// Reads the side just written and names every block that did not come back
// as it was written; true when all did.
bool verifySide(const std::vector<SideBlock>& written, const ProgressSpan* progress) {
  if (!dev_driveStart(false)) {
    logMessage("dev_readStart() failed\n");
    return false;
  }
  logMessage("Verifying...\n");
  std::vector<uint8_t> received(kReadBufferBytes);
  std::vector<uint8_t> symbols(4 * kReadBufferBytes);
  int count = readSideSymbols(received, symbols, progress);
  if (count < 0) {
    if (count == kReadFetchFailed) logMessage("Disk read error.\n");
    return false;
  }
  std::vector<SideBlock> back = scanSide(symbols.data(), 4 * count, true).blocks;
  std::vector<SideBlock> map = written;
  int differing = 0;
  for (size_t i = 0; i < written.size(); ++i) {
    const SideBlock* got = i < back.size() ? &back[i] : nullptr;
    bool same = got && got->state == BlockState::Good && got->type == written[i].type && got->bytes == written[i].bytes;
    map[i].state = same ? BlockState::Good
                   : !got || got->state == BlockState::Missing ? BlockState::Missing
                                                               : BlockState::BadChecksum;
    if (same) continue;
    ++differing;
    logMessage("%s differs.\n", blockName(written, static_cast<int>(i)).c_str());
  }
  diskShowBlocks(map);
  if (differing == 0) logMessage("Verified.\n");
  return differing == 0;
}

// Names the blocks of a QD file whose checksum does not fit them.
void logQdChecksums(const std::vector<uint8_t>& qd) {
  const int count = countQdSides(qd.data(), static_cast<int>(qd.size()));
  std::vector<uint8_t> side(kQdSideSize), fds(kDiskSideSize);
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * kQdSideSize;
    std::fill(side.begin(), side.end(), 0);
    std::copy_n(qd.begin() + at, std::min<size_t>(kQdSideSize, qd.size() - at), side.begin());
    QdSideLoss loss;
    std::string error;
    if (!fdsSideFromQd(side.data(), fds.data(), loss, error)) continue;
    for (int block : loss.badChecksums)
      logMessage("Side %c, block %d has a bad checksum in the file; it is written with a good one.\n", 'A' + i,
                 block + 1);
  }
}

}  // namespace

void resetDiskWrite() {
  rememberedFilter = 0;
  verifyChosen = false;
}

void setVerifyAfterWrite(bool on) { verifyChosen = on; }
bool verifyAfterWrite() { return verifyChosen.load(); }

bool askNextDisk(const std::string& step) {
  MessageRequest request;
  request.text = (step.empty() ? std::string("Insert the next side") : step) + ", then click OK.";
  request.buttons = MessageButtons::OkCancel;
  request.purpose = Purpose::NextSide;
  return diskAskMessage(request) == Answer::Ok;
}

bool dev_writeStart(int length, const ProgressSpan* progress, int dataEnd) {
  if (dataEnd < 0 || dataEnd > length) dataEnd = length;
  if (!dev_driveStart(true)) {
    logMessage("dev_writeStart() failed\n");
    return false;
  }
  std::vector<uint8_t>& stream = writeBuffer();
  if (stream.size() < static_cast<size_t>(length) + kReportBytes) stream.resize(length + kReportBytes);
  std::fill(stream.begin() + length, stream.begin() + length + kReportBytes, 0xAA);
  int offset = 0;
  for (; offset < length; offset += kReportBytes) {
    if (diskStopRequested() || !dev_writeChunk(stream.data() + offset)) break;
    if (offset % kProgressStep == 0) reportProgress(progress, offset / kProgressWhole);
  }
  // The disk may end only after the side's data: a refusal (or a gadget
  // gone) before its last byte has left part of the side unwritten.
  if (offset < length && offset < dataEnd) {
    if (!diskStopRequested()) logMessage("Write error.\n");
    return false;
  }
  // Filler until the gadget refuses it: the end of the disk.
  for (int filler = 0; filler < kFillerLimit; filler += kReportBytes) {
    if (diskStopRequested() || !dev_writeChunk(stream.data() + length)) break;
    if (filler % kProgressStep == 0) reportProgress(progress, (length + filler) / kProgressWhole);
  }
  return true;
}

bool writeImageFile(const std::string& path, int format, const ProgressSpan* progress, bool verify) {
  std::vector<uint8_t> file;
  int length = 0;
  if (!readWholeFile(file, path, &length)) {
    logMessage("Can't read %s\n", path.c_str());
    return false;
  }
  if (format == kFormatFromContents || format == kFormatQd) {
    // A QD file is written as the FDS file of its sides, every checksum
    // made afresh: a bad one in the file would only make a bad block.
    if (std::vector<uint8_t> fds; qdFileToFds(file, fds)) {
      logQdChecksums(file);
      file.swap(fds);
      length = static_cast<int>(file.size());
      format = kFormatFds;
    }
  }
  std::vector<uint8_t> track(kTrackBufferSize);
  if (format == kFormatFromContents || format == kFormatQd) {
    format = isGameDoctorHead(file.data(), length) ? kFormatGameDoctor : kFormatFds;
  }
  int offset = 0;
  int usable = length;
  if (format == kFormatFds) {
    offset = (length > 0 && file[0] == 'F') ? 16 : 0;
    usable = offset + std::max(0, length - offset) / kDiskSideSize * kDiskSideSize;
  }
  for (int side = 1;; ++side) {
    std::fill(track.begin(), track.begin() + kLeadInBytes, 0);
    if (format == kFormatFds) {
      const uint8_t* info = file.data() + std::min(offset, length);
      std::string name = sideName(info, length - std::min(offset, length));
      if (name.empty()) {
        logMessage("Side %d\n", side);
      } else {
        name[0] = 'D';  // the line starts with it
        logMessage("%s\n", name.c_str());
      }
    }
    setTraceTap(traceIntoLog);
    int dataEnd = 0;
    int streamLength = convertSide(format, file, offset, track, dataEnd);
    setTraceTap(nullptr);
    if (streamLength == 0) return false;
    // The map shows the side's blocks, not yet read until a verify reads them.
    std::vector<SideBlock> written = writtenBlocks(format, file, track);
    std::vector<SideBlock> unread = written;
    for (SideBlock& block : unread) block.state = BlockState::NotRead;
    diskShowBlocks(unread);
    if (!dev_writeStart(streamLength, progress, dataEnd)) return false;
    if (verify && !diskStopRequested() && !verifySide(written, progress)) return false;
    offset += kDiskSideSize;
    bool more = format == kFormatFds && offset < usable && file[offset] == 0x01;
    if (!more && format == kFormatFds && length > offset && offset >= usable) {
      // Stray bytes after the last whole side are not a side of their own.
      logMessage("%d bytes after the last whole side were not written\n", length - usable);
    }
    if (!more || diskStopRequested()) return true;
    const uint8_t* sideJustWritten = file.data() + offset - kDiskSideSize;
    // A Stop pressed while the question was up ends before the drive starts.
    if (!askNextDisk(nextSideStep(sideJustWritten, kDiskSideSize)) || diskStopRequested()) return true;
  }
}

int writeDiskThread() {
  FileRequest request;
  request.title = "Open";
  request.filters = {{"Disk image (*.FDS, *.QD, *.A,B,C..)", "*.FDS;*.QD;*.?"},
                     {"Bin (*.BIN)", "*.BIN"},
                     {"Raw (*.RAW)", "*.RAW"},
                     {"All Files (*.*)", "*.*"}};
  request.filterIndex = rememberedFilter;
  request.purpose = Purpose::WriteImage;
  request.mustExist = true;
  FileAnswer answer = diskAskFile(request);
  if (!answer.accepted || answer.path.empty()) return 0;
  rememberedFilter = answer.filterIndex;
  int format = answer.filterIndex == 1 ? kFormatBin : answer.filterIndex == 2 ? kFormatRaw : kFormatFromContents;

  diskSetBusy(true);
  diskSetBarRed(true);
  setLogSink(diskLogSink);
  logMessage("Writing %s...\n", answer.path.c_str());
  if (!dev_open(Port{})) {
    logMessage("dev_open() failed\n");
    logMessage("Failed.\n");
  } else {
    ProgressSpan span{diskProgress, 0.0f, 1.0f};
    bool written = writeImageFile(answer.path, format, &span, verifyAfterWrite());
    logMessage(diskStopRequested() ? "Stopped.\n" : written ? "Done.\n" : "Failed.\n");
  }
  logMessage("\n");
  setLogSink(nullptr);
  diskSetBusy(false);
  diskSetBarRed(false);
  diskProgress(0.0f);
  return 0;
}
