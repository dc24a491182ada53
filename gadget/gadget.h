#pragma once
// The virtual gadget: a software model of the Lorikeet gadget (its USB
// identity, SPI flash chip, drive and RAM adapter) behind the HID layer.
// It shares no code with the tool's device or codec code.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "gadget/drive_disk.h"
#include "gadget/flash_chip.h"

struct HidBackend;

namespace gadget {

struct Identity {
  std::string path = "virtual:lorikeet";
  uint16_t vendorId = 0x16D0;
  uint16_t productId = 0x0AAA;
  uint16_t release = 0x0380;  // layout version high byte, firmware version low byte
  bool hasProduct = true;
  std::string product = "Lorikeet";
  std::string serial = "LK-000001";
};

// Time a request spends on the bus (simulated clock only): a full-speed
// transfer's set-up and status, and one 64-byte packet after another.
struct UsbTimes {
  uint32_t transferUs = 500;
  uint32_t packetUs = 125;
  uint64_t of(size_t bytes) const { return transferUs + (bytes + 63) / 64 * uint64_t{packetUs}; }
};

// How the gadget comes back after report 0xF1: its bootloader installs the
// image at the top of the flash when it is whole, or keeps the firmware it
// had, and the gadget then enumerates again as a new device.
struct FirmwareRestart {
  uint32_t afterMs = 1000;  // from the install request until it is on the bus again
  bool comesBack = true;    // false: it stays away until plugged in again
  int version = -1;         // the firmware it comes back with; -1: as installed
};

struct Config {
  Identity identity;
  FirmwareRestart restart;
  ChipModel chip = chip16MB();
  ChipTimes times;
  UsbTimes usb;
  bool simulatedClock = true;  // false: real time, as with --virtual-gadget
  uint8_t boardRevision = 2;
  std::string flashFile;       // empty: the flash lives in memory only
  std::string releaseFile;     // non-empty: an installed firmware's release number is written there (hex)
};

enum class RequestKind { SendFeature, GetFeature, Write };

struct Request {
  std::string path;
  RequestKind kind;
  std::vector<uint8_t> data;  // what was sent, or the request buffer's first byte for gets
  size_t length = 0;          // the length the host gave
  int result = 0;
};

// Starts over with a fresh gadget, plugged in.
void reset(const Config& config = Config{});
const Config& config();

// True when the flash is kept in the configured file.
bool flashPersisting();

// Unplugging also ends a restart under way: the gadget stays away until
// plugged. An erase or page program the chip is still busy with is left
// done only as far as it had come.
void plug();
void unplug();
bool plugged();
// True from an install request until the gadget is on the bus again.
bool restarting();

// The placeholder image's header, as the bootloader checks it: the marker,
// the versions, the size and a CRC-32 of what follows the header.
constexpr size_t kFirmwareHeaderSize = 52;
constexpr const char* kFirmwareMarker = "LORIKEET-PLACEHOLDER-FIRMWARE";
// The release number (layout high byte, firmware low byte) of a whole image
// at the start of bytes, or 0 when it is not one.
uint16_t firmwareImageRelease(const uint8_t* bytes, size_t available);

// A further HID device on the bus that answers no report.
void addDevice(const Identity& identity);
const std::vector<Identity>& extraDevices();

FlashChip& chip();

// The requests every device received, in order; opens and closes by path.
const std::vector<Request>& requests();
const std::vector<std::string>& opens();
const std::vector<std::string>& closes();
void clearRequests();
void setRecordRequests(bool on);  // benchmarks and the program turn the log off

// Faults. kind/report select which requests count (reportId -1: any).
// The nth matching request fails, and the times-1 matching ones after it.
void failNth(RequestKind kind, int reportId, int nth, int times = 1);
void unplugAfter(int requests);  // that many more requests pass, then the gadget is gone
void setRandomFaults(uint64_t seed, double probability);

// Faults at requests counted from the reset, 1 the first: each request from
// first to last is refused (the gadget answers that the report failed and
// acts on nothing), or at first the gadget is pulled out.
enum class FaultKind { Refuse, Unplug };
struct RequestFault {
  FaultKind kind = FaultKind::Refuse;
  int first = 0;
  int last = 0;
};
void addRequestFault(const RequestFault& fault);
void clearRequestFaults();
// Requests made of the gadget since the reset.
int requestCount();

// A scripted answer for a fetched report, bytes returned with the ID first.
void setAnswer(uint8_t reportId, const std::vector<uint8_t>& answer);
void clearAnswer(uint8_t reportId);
// A scripted byte count for output reports of this ID (accepted, not acted on).
void setWriteResult(uint8_t reportId, int transferred);

// The library directory the gadget lists with reports 0x08 and 0x09 is what
// its flash holds; a test may put a list of its own in its place, until
// clearHeaderDirectory.
void setHeaderDirectory(const std::vector<uint16_t>& sectors);
void clearHeaderDirectory();

// Called after the gadget has handled each request (recorded or not), on the
// thread that made it, with the gadget held: tests use it to act at an exact
// moment of an operation (a fault in the chip, a stop request). Null for none.
void setRequestHook(std::function<void(const Request&)> hook);

// The drive and its disk. Sides are 65,500-byte FDS sides.
void insertDisk(const std::vector<std::vector<uint8_t>>& fdsSides, const DiskOptions& options = {});
void insertBlankDisk(int sides, const DiskOptions& options = {});
void ejectDisk();
bool diskInDrive();
int sideCount();
int currentSide();
void selectSide(int side);
void turnDiskOver();  // the other side of the same disk
void changeDisk();    // the next disk, its first side up
DiskSideTrack& sideTrack(int side);
std::vector<uint8_t> sideAsFds(int side);  // what the side holds, decoded by the gadget
// Faults in what reads of the current side deliver (symbol indexes of the read).
void flipSymbol(int index, uint8_t symbol);
void dropSymbol(int index);
void damageBlockChecksum(int side, int block);
// Faults of one read only: the nth read started from now (1: the next one)
// finds the block's checksum damaged, or finds this FDS side in place of the
// side's own contents (a pass that reads other blocks, or other bytes).
void damageBlockChecksumOnRead(int block, int nth);
void replaceSideOnRead(const std::vector<uint8_t>& fdsSide, int nth);
// Reads and writes at a real drive's pace (simulated clock: the clock moves).
void setDrivePaced(bool paced);
// A helper at the drive, for the folder mode: every new connection finds the
// disk's first side up, and a read or write that follows one which got or
// wrote a whole side on the same connection gets the next side, as when the
// user turns the disk for "Read next" or "Insert next disk.". A read that
// could not get its side (a blank side, or one changed by the faults below)
// leaves the side up for a retry; a read right after a write reads back the
// side just written, as a verify does. After the disk's last side the drive has no
// further side: starts are refused as without a disk until the next connection.
void setAutoTurn(bool on);
// The disk lives in this FDS file: loaded now (a blank two-sided disk when it
// does not exist or is empty), saved as soon as a write has put data on a
// side, loaded again with its first side up when the file changes. False
// with the reason when the file cannot be read or kept; a later failure to
// keep it is written to standard error.
bool keepDiskInFile(const std::string& path, std::string& error);

// What the console would boot now, by the last boot payload (report 0x07).
enum class BootKind {
  Nothing,       // payload FF 00: no game
  Game,          // a two-byte payload: the game at sector
  FlashMenu,     // no payload: the menu side in flash at 0x10000
  UploadedMenu,  // page-erasable chips: the payload is the menu's stream
  Broken,        // a menu is due but what is there is not one (why says how)
};
struct BootChoice {
  BootKind kind = BootKind::Broken;
  uint16_t sector = 0;
  std::vector<uint8_t> menu;  // a menu's side in FDS form, as the gadget decodes it
  std::string why;
};
BootChoice bootChoice();
// "the menu in flash (3 games)", "the game at sector 32", ...
std::string describeBoot(const BootChoice& choice);
// Folder mode: each completed boot payload is told on standard error.
void setAnnounceBoot(bool on);
// A menu side's track stream decoded and checked: its four files where a menu
// has them. Empty, with the reason, when it is not a menu.
std::vector<uint8_t> decodeMenuStream(const uint8_t* stream, int length, std::string& why);

// RAM adapter side of the gadget.
bool emulatedDiskInserted();
const std::vector<uint8_t>& ramImage();

// The console behind the RAM adapter, run by a script of steps taken one
// after the other. A load step asks for a pass (state bit 0) while a disk is
// inserted; the adapter takes chunks of report 0x22 at a drive's pace, reads
// the blocks as they come and refuses the first chunk after the last block
// it wants, or after the disk's end. A save step writes a file into flash
// pages 0-255, marks them in the page map and raises state bit 1; it is done
// once the page map has been fetched.
enum class ConsoleAction {
  Boot,         // loads whatever side is inserted
  AskSide,      // waits for side n (disk n / 2, side n % 2); a pass of
                // another side asks again only after the disk changes (report 0x20)
  Save,         // writes file k of the side last read
  EjectInsert,  // waits until the disk is ejected and inserted again
};
struct ConsoleStep {
  ConsoleAction action = ConsoleAction::Boot;
  int side = 0;
  int file = -1;              // -1: the side's last file
  std::vector<uint8_t> data;  // as long as the file's data; empty: its first byte goes up by one
};
inline ConsoleStep consoleBoot() { return ConsoleStep{ConsoleAction::Boot, 0, -1, {}}; }
inline ConsoleStep consoleAskSide(int side) { return ConsoleStep{ConsoleAction::AskSide, side, -1, {}}; }
inline ConsoleStep consoleSave(int file = -1, std::vector<uint8_t> data = {}) {
  return ConsoleStep{ConsoleAction::Save, 0, file, std::move(data)};
}
inline ConsoleStep consoleEjectInsert() { return ConsoleStep{ConsoleAction::EjectInsert, 0, -1, {}}; }
void setConsoleScript(const std::vector<ConsoleStep>& steps);
int consoleStepsDone();
int consolePasses();
// The latest pass that ended: the side in FDS form as the console decoded
// it, and the number of chunks it took.
std::vector<uint8_t> consoleSeenSide();
bool consoleSeenWhole();
int consoleSeenChunks();
// Why a step could not be done (a save of a file the side does not have).
std::string consoleError();
// Pages 0-255 marked as written; the page map report clears them.
std::vector<int> consoleMarkedPages();
// Chunks of 256 bytes a pass may take before the disk ends under the head.
constexpr int kAdapterDiskChunks = 288;

// The clock: simulated microseconds, or real time.
uint64_t nowMicros();
void advanceMicros(uint64_t micros);
// Points the tool's tick counter and sleeping at the gadget's clock.
void useGadgetClockForTool();

const HidBackend& hidBackend();

// Handles one request; used by the backend. Result as hidapi gives it.
int handleRequest(const std::string& path, RequestKind kind, uint8_t* data, size_t length,
                  std::string& error);

}  // namespace gadget
