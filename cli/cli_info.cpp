// lorikeet-cli info: what the gadget is, what it runs and how full its library is.

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <string>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "firmware/firmware_update.h"
#include "store/scan.h"
#include "store/sector_map.h"

namespace {

// Opens the gadget, gathers its identity, firmware, flash and library figures, closes it and
// reports them as text or JSON. All values are collected before the output form is chosen, so both
// forms tell the same state. The library scan runs just when the firmware is the tool's own, and
// whether it succeeded decides which library figures mean anything. A library that can't be read
// is part of the answer, not a failure of the command.
std::string hexByte(int value) {
  char text[8];
  // The mask keeps the text at two digits, so 0x103 would show as 0x03, and five characters with
  // the terminator fit the buffer.
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

}  // namespace

// Usage errors return before the gadget is opened, so they need no close; once it is open, the
// single way out is the dev_close at the end.
int runInfo(const ConnectionRef& connection, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--json", false}}, parsed, error)) return cliUsageError("info", error);
  if (!parsed.positional.empty()) return cliUsageError("info", "unexpected '" + parsed.positional[0] + "'");
  if (!cliOpenGadget(connection)) return kExitFailed;
  // An exact comparison: firmware newer than the tool's counts as not current too, and its library
  // is left alone.
  bool current = connection->info.firmwareVersion == kToolFirmwareVersion;
  // The scan is the Flash tab's: it also tidies a library left broken, so it
  // never runs on another firmware's library, which the update converts.
  bool readable = false;
  if (current) {
    // The sector map is set up for this connection before the scan, in the same order as a flash
    // session does it.
    initSectorMap(*connection);
    readable = scanGames(*connection);
  }
  const GameTable& table = gameTable();
  const DeviceInfo& d = connection->info;
  bool unfinished = updateUnfinished(*connection);
  int capacity = d.capacitySectors;
  // With an unread library free is 0 and used therefore equals the capacity; the text output
  // leaves both out, while JSON gives them beside libraryReadable, which has to be checked first.
  int free = readable ? freeSectors(*connection) : 0;
  int used = capacity - free;
  std::string identity = std::string(kGadgetProduct) + " " + d.serialNumber;

  char chipText[16];
  // Plain hex without prefix or padding: 0x1A2B becomes "1A2B". Eight digits and the terminator
  // fit the 16 bytes.
  std::snprintf(chipText, sizeof chipText, "%X", static_cast<unsigned>(d.flashId));
  std::string chip = chipText;

  if (parsed.has("--json")) {
    QJsonObject info{
        {"identity", QString::fromStdString(identity)},
        {"product", kGadgetProduct},
        {"serialNumber", QString::fromStdString(d.serialNumber)},
        {"flashBytes", d.flashSize},
        {"flashChip", QString::fromStdString(chip)},
        {"fourByteAddress", d.fourByteAddress},
        {"pageErasable", d.pageErasable},
        {"firmwareVersion", d.firmwareVersion},
        {"toolFirmwareVersion", kToolFirmwareVersion},
        {"layoutVersion", d.layoutVersion},
        {"boardRevision", d.pcbVersion},
        {"libraryReadable", readable},
        {"games", readable ? table.count : 0},
        {"capacitySectors", capacity},
        {"usedSectors", used},
        {"freeSectors", free},
        {"updateUnfinished", unfinished},
    };
    std::printf("%s\n", QJsonDocument(info).toJson(QJsonDocument::Compact).constData());
  } else {
    std::printf("Gadget:    %s\n", identity.c_str());
    // Sizes that are not whole megabytes fall back to KB, so nothing is rounded away: 8388608
    // bytes print as 8 MB, 524288 as 512 KB.
    bool wholeMegabytes = d.flashSize % (1 << 20) == 0;
    std::printf("Flash:     %d %s, chip %s%s%s\n", wholeMegabytes ? d.flashSize >> 20 : d.flashSize >> 10,
                wholeMegabytes ? "MB" : "KB", chip.c_str(), d.fourByteAddress ? ", 4-byte addresses" : "",
                d.pageErasable ? ", page-erasable" : "");
    std::printf("Firmware:  %s (the tool's: %s%s)\n", hexByte(d.firmwareVersion).c_str(),
                hexByte(kToolFirmwareVersion).c_str(),
                current ? "" : "; 'lorikeet-cli firmware update' installs it");
    std::printf("Layout:    %d\n", d.layoutVersion);
    // A revision of 0 stands for one the firmware did not report.
    if (d.pcbVersion) {
      std::printf("Board:     revision %d\n", d.pcbVersion);
    } else {
      std::printf("Board:     revision unknown (firmware too old to tell)\n");
    }
    if (unfinished)
      std::printf("Update:    interrupted, not finished; its journal is %s\n", journalPath(d.serialNumber).c_str());
    // The order of these branches picks the reason shown: firmware that kept the scan from running
    // comes before a hold, and the general message is left for a scan that failed without giving
    // one.
    if (readable) {
      std::printf("Library:   %d games, %d of %d sectors used, %d free (4 KB sectors)\n", table.count, used,
                  capacity, free);
    } else if (!current) {
      std::printf("Library:   not read until the gadget runs the tool's firmware\n");
    } else if (!libraryHold().empty()) {
      std::printf("Library:   %s\n", libraryHold().c_str());
    } else {
      std::printf("Library:   could not be read\n");
    }
  }
  dev_close(*connection);
  return kExitOk;
}

const char* infoHelp() {
  return "Usage: lorikeet-cli info [--json]\n"
         "\n"
         "Shows the gadget's identity (product and serial number), its flash chip\n"
         "(its identification) and size, the firmware it runs and the tool's own,\n"
         "the library's layout version, the board revision, and how much of the\n"
         "library is used. The library is read only when the gadget runs the\n"
         "tool's firmware.\n"
         "\n"
         "  --json  the same as one JSON object on standard output\n";
}
