#include "drive/disk_write.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text.h"
#include "device/connection.h"
#include "device/request_retry.h"
#include "device/transport.h"
#include "disk/image_files.h"
#include "disk/image_sides.h"
#include "disk/qd_image.h"
#include "disk/side.h"
#include "disk/side_scan.h"
#include "disk/track_decode.h"
#include "disk/track_encode.h"
#include "disk/write_stream.h"
#include "drive/disk_result.h"
#include "drive/port_log.h"
#include "drive/side_names.h"
#include "drive/side_report.h"

namespace {

constexpr int kTrackBufferSize = kLeadInBytes + kWriteTrackSize;  // 73,728
constexpr int kReportBytes = 255;
constexpr int kFillerLimit = 131072;
constexpr int kProgressStep = 2550;  // every tenth report
constexpr float kProgressWhole = 139264.0f;

// An image file on its way to the disk: its bytes, its format, and where
// the next side starts.
struct ImageToWrite {
  std::vector<uint8_t> file;
  int length = 0;
  ImageFormat format = kFormatFds;
  int offset = 0;  // of the side being written
  int usable = 0;  // FDS: the bytes of whole sides, header included
  std::vector<uint8_t> track = std::vector<uint8_t>(kTrackBufferSize);
};

// The stream's length; dataEnd receives how much of it must reach the disk.
int convertSide(const Port& port, ImageFormat format, const std::vector<uint8_t>& file, int offset,
                std::vector<uint8_t>& track, int& dataEnd) {
  uint8_t* area = track.data() + kLeadInBytes;
  int length = static_cast<int>(file.size());
  int used = 0;
  switch (format) {
    case kFormatBin:
      used = binToTrack(file.data(), length, area);
      break;
    case kFormatRaw: {
      int streamLength = rawToWriteStream(length, file.data());
      if (streamLength == 0) portLog(port, "Side start not found.\n");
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
    if (format == kFormatBin) portLog(port, "Side start not found.\n");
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
std::vector<SideBlock> writtenBlocks(ImageFormat format, const std::vector<uint8_t>& file,
                                     const std::vector<uint8_t>& track) {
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
bool verifySide(Connection& connection, const std::vector<SideBlock>& written, const Port& port) {
  if (!dev_driveStart(connection, false)) {
    portLog(port, "dev_readStart() failed\n");
    return false;
  }
  portLog(port, "Verifying...\n");
  std::vector<uint8_t> received(kReadBufferBytes);
  std::vector<uint8_t> symbols(4 * kReadBufferBytes);
  int count = readSideSymbols(connection, received, symbols, port);
  if (count < 0) {
    if (count == kReadFetchFailed) portLog(port, "Disk read error.\n");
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
    portLogf(port, "%s differs.\n", blockName(written, static_cast<int>(i)).c_str());
  }
  // Past the side's last block the disk must hold nothing: a block there is
  // left from what the disk held before, and a game that reads its files
  // by count could find it.
  if (back.size() > written.size()) {
    ++differing;
    portLogf(port, "After the side's last block the disk still holds %zu block%s of what was there before.\n",
             back.size() - written.size(), back.size() - written.size() == 1 ? "" : "s");
  }
  portTell(port, blockMapOf(map));
  if (differing == 0) portLog(port, "Verified.\n");
  return differing == 0;
}

// Names the blocks of a QD file whose checksum does not fit them.
void logQdChecksums(const std::vector<uint8_t>& qd, const Port& port) {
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
      portLogf(port, "%s, block %d has a bad checksum in the file; it is written with a good one.\n",
               sentenceStart(sideAtPosition(i)).c_str(), block + 1);
  }
}

// The file's bytes and the format they are written in; false (said) when
// the file cannot be read.
bool loadImage(const std::string& path, ImageFormat format, const Port& port, ImageToWrite& image) {
  if (!readWholeFile(image.file, path, &image.length)) {
    portLogf(port, "Can't read %s\n", path.c_str());
    return false;
  }
  // What the image lacks is said before the work goes on with what is there.
  if (format == kFormatFromContents || format == kFormatQd)
    for (const std::string& warning : imageDataWarnings(image.file, path)) portLogf(port, "%s\n", warning.c_str());
  if (format == kFormatFromContents || format == kFormatQd) {
    // A QD file is written as the FDS file of its sides, every checksum
    // made afresh: a bad one in the file would only make a bad block.
    if (std::vector<uint8_t> fds; qdFileToFds(image.file, fds)) {
      logQdChecksums(image.file, port);
      image.file.swap(fds);
      image.length = static_cast<int>(image.file.size());
      format = kFormatFds;
    }
  }
  if (format == kFormatFromContents || format == kFormatQd)
    format = isGameDoctorHead(image.file.data(), image.length) ? kFormatGameDoctor : kFormatFds;
  image.format = format;
  image.usable = image.length;
  if (format == kFormatFds) {
    image.offset = (image.length > 0 && image.file[0] == 'F') ? 16 : 0;
    image.usable = image.offset + std::max(0, image.length - image.offset) / kDiskSideSize * kDiskSideSize;
  }
  return true;
}

// An FDS side's line: its name from its information block, or from its
// place in the file (side is counted from 1).
void logSideLine(const ImageToWrite& image, int side, const Port& port) {
  int at = std::min(image.offset, image.length);
  std::string name = sideName(image.file.data() + at, image.length - at);
  if (name.empty()) name = sideAtPosition(side - 1);
  portLogf(port, "%s\n", sentenceStart(name).c_str());
}

// Converts the side at the image's offset and writes it (and reads it
// back with verify); false when it could not be.
bool writeSide(Connection& connection, ImageToWrite& image, int side, const Port& port, bool verify) {
  std::fill(image.track.begin(), image.track.begin() + kLeadInBytes, 0);
  if (image.format == kFormatFds) logSideLine(image, side, port);
  // While a side is converted, the converter's trace lines reach the log too.
  setTraceTap(logToThreadPort);
  int dataEnd = 0;
  int streamLength = convertSide(port, image.format, image.file, image.offset, image.track, dataEnd);
  setTraceTap(nullptr);
  if (streamLength == 0) return false;
  // The map shows the side's blocks, not yet read until a verify reads them.
  std::vector<SideBlock> written = writtenBlocks(image.format, image.file, image.track);
  std::vector<SideBlock> unread = written;
  for (SideBlock& block : unread) block.state = BlockState::NotRead;
  portTell(port, blockMapOf(unread));
  if (!dev_writeStart(connection, streamLength, port, dataEnd)) return false;
  return !verify || portStopRequested(port) || verifySide(connection, written, port);
}

// Whether a side follows the one just written (offset past it).
bool moreSides(const ImageToWrite& image, const Port& port) {
  if (image.format != kFormatFds) return false;
  if (image.offset < image.usable && image.file[image.offset] == 0x01) return true;
  if (image.length > image.offset && image.offset >= image.usable) {
    // Stray bytes after the last whole side are not a side of their own.
    portLogf(port, "%d bytes after the last whole side were not written\n", image.length - image.usable);
  }
  return false;
}

// After the side's data the gadget refuses a report once the disk has
// ended under the head, and every report after it: its drive has stopped.
// A report refused for any other reason (a USB error, a busy gadget) is
// followed by one it takes, and then the stretch of disk that report was
// for may still hold what was there before, old blocks among it. So a
// refusal is the disk's end only when the reports sent straight after it
// are refused too, and the gadget still answers (a gadget pulled out
// refuses everything, and then the end is not known). Anything else fails
// the side, after filler to the disk's end clears as much as it can.
bool refusalWasDiskEnd(Connection& connection, const uint8_t* filler, const Port& port) {
  bool taken = false;
  for (int probe = 0; probe < kRequestTries && !taken; ++probe) taken = dev_writeChunk(connection, filler);
  if (!taken) {
    if (emuReadState(connection) >= 0) return true;
    portLog(port, "The gadget stopped answering after the side's data: the rest of the side may still hold what "
                  "the disk held before.\n");
    return false;
  }
  for (int more = 0; more < kFillerLimit / kReportBytes && dev_writeChunk(connection, filler); ++more) {
  }
  portLog(port, "The gadget refused a report after the side's data: the side may still hold blocks of what the "
                "disk held before after it. Write it again.\n");
  return false;
}

}  // namespace

bool askNextDisk(const Port& port, const std::string& step) {
  MessageRequest request;
  request.text = (step.empty() ? std::string("Insert the next side") : step) + ", then click OK.";
  request.buttons = MessageButtons::OkCancel;
  request.purpose = Purpose::NextSide;
  return portAsk(port, request) == Answer::Ok;
}

bool dev_writeStart(Connection& connection, int length, const Port& port, int dataEnd) {
  if (dataEnd < 0 || dataEnd > length) dataEnd = length;
  // Nothing reaches the disk before the first data report: a refused start
  // is tried again.
  if (!retried([&] { return dev_driveStart(connection, true); })) {
    portLog(port, "dev_writeStart() failed\n");
    return false;
  }
  std::vector<uint8_t>& stream = writeBuffer();
  if (stream.size() < static_cast<size_t>(length) + kReportBytes) stream.resize(length + kReportBytes);
  std::fill(stream.begin() + length, stream.begin() + length + kReportBytes, 0xAA);
  int offset = 0;
  for (; offset < length; offset += kReportBytes) {
    if (portStopRequested(port) || !dev_writeChunk(connection, stream.data() + offset)) break;
    if (offset % kProgressStep == 0) portTell(port, Progress{offset / kProgressWhole});
  }
  // The disk may end only after the side's data: a refusal (or a gadget
  // gone) before its last byte has left part of the side unwritten.
  if (offset < length && offset < dataEnd) {
    if (!portStopRequested(port)) portLog(port, "Write error.\n");
    return false;
  }
  if (offset < length) return !portStopRequested(port) && refusalWasDiskEnd(connection, stream.data() + length, port);
  // Filler until the disk ends: it clears what the disk held after the side.
  for (int filler = 0; filler < kFillerLimit; filler += kReportBytes) {
    if (portStopRequested(port)) break;
    if (!dev_writeChunk(connection, stream.data() + length))
      return refusalWasDiskEnd(connection, stream.data() + length, port);
    if (filler % kProgressStep == 0) portTell(port, Progress{(length + filler) / kProgressWhole});
  }
  return true;
}

bool writeImageFile(Connection& connection, const std::string& path, ImageFormat format, const Port& port,
                    bool verify, WriteTally* tally) {
  PortLogScope logScope(port);
  ImageToWrite image;
  WriteTally unused;
  WriteTally& written = tally ? *tally : unused;
  if (!loadImage(path, format, port, image)) return false;
  written.sidesInFile = image.format == kFormatFds ? std::max(1, image.usable / kDiskSideSize) : 1;
  for (int side = 1;; ++side) {
    if (!writeSide(connection, image, side, port, verify)) return false;
    // A side the user stopped inside is not on the disk whole.
    if (!portStopRequested(port)) written.sidesWritten = side;
    image.offset += kDiskSideSize;
    if (!moreSides(image, port) || portStopRequested(port)) return true;
    const uint8_t* sideJustWritten = image.file.data() + image.offset - kDiskSideSize;
    // A Stop pressed while the question was up ends before the drive starts.
    if (!askNextDisk(port, nextSideStep(sideJustWritten, kDiskSideSize)) || portStopRequested(port)) return true;
  }
}

void writeDiskThread(Connection& connection, const Port& port, DiskDialogFilters& filters, bool verify) {
  FileRequest request;
  request.title = "Open";
  request.filters = {{"Disk image (*.FDS, *.QD, *.A,B,C..)", "*.FDS;*.QD;*.?"},
                     {"Bin (*.BIN)", "*.BIN"},
                     {"Raw (*.RAW)", "*.RAW"},
                     {"All Files (*.*)", "*.*"}};
  request.filterIndex = filters.write;
  request.purpose = Purpose::WriteImage;
  request.mustExist = true;
  FileAnswer answer = portAskFile(port, request);
  if (!answer.accepted || answer.path.empty()) return;
  filters.write = answer.filterIndex;
  ImageFormat format = answer.filterIndex == 1   ? kFormatBin
                       : answer.filterIndex == 2 ? kFormatRaw
                                                 : kFormatFromContents;

  auto reason = std::make_shared<std::string>();
  const Port watched = portKeepingReason(port, reason);
  PortLogScope logScope(watched);
  portTell(watched, Busy{true});
  portTell(watched, BarState{BarLook::Writing});
  portLogf(watched, "Writing %s...\n", answer.path.c_str());
  WriteEnd end = WriteEnd::Failed;
  WriteTally tally;
  if (!dev_open(connection, watched)) {
    portLog(watched, "dev_open() failed\n");
    *reason = dev_openError(connection);
    portLog(watched, "Failed.\n");
  } else {
    bool written = writeImageFile(connection, answer.path, format, watched, verify, &tally);
    end = portStopRequested(port) ? WriteEnd::Stopped : written ? WriteEnd::Written : WriteEnd::Failed;
    portLog(watched, end == WriteEnd::Stopped ? "Stopped.\n" : end == WriteEnd::Written ? "Done.\n" : "Failed.\n");
  }
  portLog(watched, "\n");
  portTell(port, StatusText{writeResultText(end, answer.path, tally, verify, *reason)});
  portTell(port, Busy{false});
  portTell(port, BarState{BarLook::Normal});
  portTell(port, Progress{0.0f});
}
