// lorikeet-cli disk read|write: the Disk tab's operations on the terminal.

#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_disk_port.h"
#include "cli/cli_interrupt.h"
#include "core/paths.h"
#include "device/connection.h"
#include "disk/dump_check.h"
#include "disk/image_sides.h"
#include "disk/side.h"
#include "drive/disk_read.h"
#include "drive/disk_result.h"
#include "drive/disk_write.h"
#include "drive/port_log.h"

namespace {

// The limits of --sides and --retries. The usage errors and the help spell these numbers out, so
// they change together.
constexpr int kMostSides = 16;
constexpr int kMostRetries = 99;

struct FormatName {
  const char* name;
  ImageFormat format;
};
constexpr FormatName kFormats[] = {
    {"fds", kFormatFds}, {"gd", kFormatGameDoctor}, {"bin", kFormatBin}, {"raw", kFormatRaw}, {"qd", kFormatQd}};

std::string lowerExtension(const std::string& path) {
  std::string extension = utf8Of(pathOf(path).extension());
  // The cast keeps bytes of non-ASCII UTF-8 names, which may be negative as plain char, inside the
  // range tolower accepts.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// The form a file's name asks for, as the file dialogs' filters give it:
// .bin, .raw and .qd; one letter (.A, .B, ... .S) a Game Doctor side; else FDS.
ImageFormat formatOfName(const std::string& path) {
  std::string extension = lowerExtension(path);
  if (extension == ".bin") return kFormatBin;
  if (extension == ".raw") return kFormatRaw;
  if (extension == ".qd") return kFormatQd;
  // The size of 2 counts the dot, so "game.B" (".b" by now) matches and "game.1" falls through to
  // FDS. Unlike the convert command, a name that says nothing is no error here.
  if (extension.size() == 2 && std::isalpha(static_cast<unsigned char>(extension[1]))) return kFormatGameDoctor;
  return kFormatFds;
}

// The files a read would replace: the target, and for Game Doctor sides
// every lettered name beside it.
std::string existingTarget(const std::string& path, ImageFormat format) {
  std::error_code ec;
  // The error_code form of exists doesn't throw: a path that can't be looked up counts as not
  // there.
  if (std::filesystem::exists(pathOf(path), ec)) return path;
  if (format != kFormatGameDoctor) return "";
  std::filesystem::path lettered = pathOf(path);
  // Each turn replaces the letter of the turn before, so only the extension varies. With --format
  // gd and OUT "game.fds" this looks for game.A, game.B and so on to game.Z, and gives back the
  // first one found.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    lettered.replace_extension(std::string(".") + letter);
    if (std::filesystem::exists(lettered, ec)) return utf8Of(lettered);
  }
  return "";
}

// The port a drive command lends the engine, and what it records; the
// progress line closes when the command ends.
struct DriveSession {
  // Made only after the arguments are checked and the gadget is open. Ctrl+C is caught before the
  // port is told the work begins, so an interrupt during the operation is seen by interrupted().
  // The options are copied into the port's answers and need not outlive this call.
  explicit DriveSession(const CliDiskOptions& options)
      : record(std::make_shared<CliDiskRecord>()), port(makeCliDiskPort(options, record)) {
    catchInterrupts();
    portTell(port, Busy{true});
  }
  // Runs on every way out of readDisk and writeDisk, after their closing messages are printed.
  ~DriveSession() { portTell(port, Busy{false}); }
  // A copy would tell the port a second time that the work is over, so the session can't be
  // copied.
  DriveSession(const DriveSession&) = delete;
  DriveSession& operator=(const DriveSession&) = delete;

  // Declared before port because members are initialized in this order and port is made from
  // record. Both hold the same record, so the command can read what the port noted.
  std::shared_ptr<CliDiskRecord> record;
  Port port;
};

int readDisk(const ConnectionRef& connection, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args,
                    {{"--format", true},
                     {"--sides", true},
                     {"--retries", true},
                     {"--force", false},
                     {"--dat", true},
                     {"--name-from-dat", false}},
                    parsed, error))
    return cliUsageError("disk", error);
  // The word "read" is the first positional argument, so one file makes two.
  if (parsed.positional.size() != 2) return cliUsageError("disk", "disk read takes one file to save into");
  std::string path = parsed.positional[1];
  ImageFormat format = formatOfName(path);
  if (parsed.has("--format")) {
    std::string name = parsed.value("--format");
    // Stands for "no match" during the search, since no entry of kFormats has it. If it is still
    // there after the loop, the name was unknown.
    format = kFormatFromContents;  // none of the names
    for (const FormatName& f : kFormats)
      if (name == f.name) format = f.format;
    if (format == kFormatFromContents)
      return cliUsageError("disk", "--format takes fds, gd, bin, raw or qd, not '" + name + "'");
  }
  CliDiskOptions options;
  // Without the option nothing is parsed and sides stays 0, which means ask after every side. The
  // same holds for retries and its -1 below.
  if (parsed.has("--sides") && !parseCount(parsed.value("--sides"), 1, kMostSides, options.sides))
    return cliUsageError("disk", "--sides takes a number from 1 to 16");
  if (parsed.has("--retries") && !parseCount(parsed.value("--retries"), 0, kMostRetries, options.retries))
    return cliUsageError("disk", "--retries takes a number from 0 to 99");
  // A BIN or RAW file holds one side.
  if ((format == kFormatBin || format == kFormatRaw) && options.sides > 1)
    return cliUsageError("disk", "a BIN or RAW file holds one side");
  ReadNaming naming;
  naming.datFile = parsed.value("--dat");
  naming.nameFromDat = parsed.has("--name-from-dat");
  // An empty datFile means "not given" in the check further down, so an empty --dat value has to
  // be refused here, or it would quietly fall back to the DAT file chosen in the window.
  if (parsed.has("--dat") && naming.datFile.empty()) return cliUsageError("disk", "--dat needs a DAT file");
  if (naming.nameFromDat && format != kFormatFds && format != kFormatQd)
    return cliUsageError("disk", "--name-from-dat names FDS and QD files");
  if (naming.nameFromDat && naming.datFile.empty() && datFileSetting().empty())
    return cliUsageError("disk", "--name-from-dat needs a DAT file: give --dat or choose one in the window");
  // The check comes before the gadget is opened, so a refused name costs no drive time.
  if (std::string existing = existingTarget(path, format); !existing.empty() && !parsed.has("--force")) {
    cliError("%s exists; give --force to replace it", existing.c_str());
    return kExitFailed;
  }
  if (!cliOpenGadgetWithToolFirmware(connection)) return kExitFailed;

  DriveSession session(options);
  ReadTally tally;
  ReadOutcome outcome = dev_readStart(*connection, path, format, session.port, naming, &tally);
  const CliDiskRecord& record = *session.record;
  // Asked before the outcome is looked at: after Ctrl+C the port answers the drive's questions
  // with 0, the same answer that ends a read normally, so the outcome alone can't tell the two
  // apart.
  if (interrupted()) {
    cliError("interrupted: the read stopped after %d side(s)", record.sidesDone);
  } else if (outcome == kReadDone) {
    return kExitOk;
  } else if (record.sideFailed) {
    // sidesDone counts the whole sides before this one, which makes it the position of the side
    // that failed.
    cliError("%s could not be read; the read stopped after %d side(s)", sideAtPosition(record.sidesDone).c_str(),
             record.sidesDone);
  } else {
    // What the file holds now, then why.
    cliError("%s", readResultText(outcome, tally, record.lastLine).c_str());
  }
  return kExitFailed;
}

int writeDisk(const ConnectionRef& connection, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--verify", false}}, parsed, error)) return cliUsageError("disk", error);
  if (parsed.positional.size() != 2) return cliUsageError("disk", "disk write takes one image file");
  const std::string& path = parsed.positional[1];
  // As "Write disk..." does: BIN and RAW by their filter (here their name),
  // FDS and Game Doctor files by their contents.
  ImageFormat format = formatOfName(path);
  // formatOfName gives FDS for any name it doesn't know, so its answer is kept only for BIN and
  // RAW. A file named game.qd or game.A is still judged by its contents.
  if (format != kFormatBin && format != kFormatRaw) format = kFormatFromContents;
  std::error_code ec;
  // Also turns away folders and names that don't exist, before the gadget is opened.
  if (!std::filesystem::is_regular_file(pathOf(path), ec)) {
    cliError("%s is not a file that can be read", path.c_str());
    return kExitFailed;
  }
  if (!cliOpenGadgetWithToolFirmware(connection)) return kExitFailed;

  CliDiskOptions options;
  options.reading = false;
  DriveSession session(options);
  portLogf(session.port, "Writing %s...\n", path.c_str());
  bool written = writeImageFile(*connection, path, format, session.port, parsed.has("--verify"));
  // Taken once, so that the closing log line, the error message and the exit status agree even if
  // Ctrl+C comes between them.
  bool stopped = interrupted();
  // This closing word is logged before lastLine is read for the error below, so the record has to
  // hold the line before it, not "Failed.".
  portLog(session.port, stopped ? "Stopped.\n" : written ? "Done.\n" : "Failed.\n");
  // A write that reports success still counts as stopped if Ctrl+C was pressed during it.
  if (written && !stopped) return kExitOk;
  if (stopped)
    cliError("interrupted: the write stopped after %d whole side(s)", session.record->sidesDone);
  else
    cliError("%s was not written: %s", path.c_str(), session.record->lastLine.c_str());
  return kExitFailed;
}

}  // namespace

int runDisk(const ConnectionRef& connection, const CliArgs& args) {
  // Makes args[0] valid below. The command word has to come first: "disk --force read OUT" is
  // turned down as the unknown command '--force'.
  if (args.empty()) return cliUsageError("disk", "disk needs read or write");
  if (args[0] == "read") return readDisk(connection, args);
  if (args[0] == "write") return writeDisk(connection, args);
  return cliUsageError("disk", "unknown disk command '" + args[0] + "'");
}

const char* diskHelp() {
  return "Usage: lorikeet-cli disk read OUT [--format fds|gd|bin|raw|qd] [--sides N] [--retries N] [--force]\n"
         "                          [--dat DAT] [--name-from-dat]\n"
         "       lorikeet-cli disk write FILE [--verify]\n"
         "\n"
         "disk read reads the disk in the gadget's drive into OUT, side after side.\n"
         "  --format   fds: all sides in one FDS file; gd: one Game Doctor file per\n"
         "             side (OUT's extension becomes the side's letter, .A, .B, ...\n"
         "             or .S); bin, raw: one side as BIN or RAW data; qd: all sides\n"
         "             in one QD file, every block's checksum as the disk gave it.\n"
         "             Without it the name decides: .bin, .raw, .qd, a one-letter\n"
         "             extension (gd), else fds.\n"
         "  --sides N  read N sides (1-16). Between sides a person at the terminal\n"
         "             turns or changes the disk and presses Enter (q finishes);\n"
         "             without a terminal the next side is read at once. Without\n"
         "             --sides the question comes after every side (the answer is\n"
         "             read from standard input; at its end the read finishes).\n"
         "  --retries N  read a side with bad or missing blocks up to N more times\n"
         "             (0-99) before it counts as failed; every pass keeps the blocks\n"
         "             that read well, so a worn side comes together over the passes.\n"
         "             Without it you are asked.\n"
         "  --force    replace OUT (or Game Doctor files of its name) if it exists.\n"
         "  --dat DAT  check the dump against the DAT file DAT (XML or clrmamepro's\n"
         "             text form) instead of the one chosen in the window.\n"
         "  --name-from-dat  save an FDS or QD dump the DAT knows as its game's name\n"
         "             (in OUT's folder, with OUT's extension; characters a file name\n"
         "             cannot hold become _). A file of that name is never replaced:\n"
         "             the dump then keeps OUT.\n"
         "The save goes to a temporary file first: OUT is replaced only by a whole\n"
         "save, and the sides read before a failure or Ctrl+C stay saved.\n"
         "\n"
         "disk write writes FILE to the disk in the drive, side after side: an FDS,\n"
         "QD or Game Doctor file (by its contents), or a .bin or .raw file (by its\n"
         "name). Between sides a person at the terminal turns or changes the disk\n"
         "and presses Enter (q finishes); without a terminal it goes straight on.\n"
         "  --verify   read each side back after writing it and compare its blocks\n"
         "             with what was written; a side that differs fails the write.\n"
         "             It doubles the time of a write.\n"
         "\n"
         "The log goes to standard error. Ctrl+C stops at the next step.\n"
         "Exit status: 0 done, 1 failed or stopped, 2 a usage error.\n";
}
