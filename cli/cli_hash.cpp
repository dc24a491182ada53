// lorikeet-cli hash: the hashes of an FDS image's sides and of all of them,
// and, with a DAT file, whether the image is a known dump.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "disk/dat_file.h"
#include "disk/dat_naming.h"
#include "disk/dump_hash.h"

namespace {

// Hashes each side of one disk image and all its sides together, then prints the result as text
// lines or as one JSON object. The run goes in a fixed order: parse the words, read the image,
// read the DAT when one is named, hash, match, print. A step that fails returns before any hash is
// printed, so a caller gets either a full answer or an error. Both output forms draw on the same
// report and matches.
QJsonObject hashesJson(const DumpHashes& hashes) {
  return {{"size", static_cast<qint64>(hashes.size)},
          {"crc32", QString::fromStdString(hashes.crc32)},
          {"md5", QString::fromStdString(hashes.md5)},
          {"sha1", QString::fromStdString(hashes.sha1)}};
}

// A null matches means no DAT was asked for and leaves the "matches" key out; an empty vector
// still gives an empty array, so a reader can tell "not looked up" from "not known".
void printJson(const std::string& path, const DumpReport& report, const std::vector<DatMatch>* matches) {
  QJsonArray sides;
  for (size_t i = 0; i < report.sides.size(); ++i) {
    QJsonObject side = hashesJson(report.sides[i]);
    // The letter comes from the position in the report: index 0 is A, index 1 is B.
    side.insert("side", QString(QChar('A' + static_cast<int>(i))));
    sides.append(side);
  }
  QJsonObject root{{"file", QString::fromStdString(path)}, {"sides", sides}, {"all", hashesJson(report.whole)}};
  if (matches) {
    QJsonArray found;
    for (const DatMatch& match : *matches) {
      QJsonObject entry{{"game", QString::fromStdString(match.game)}};
      // A negative side marks a match that belongs to no single side, so the entry then carries
      // the game alone.
      if (match.side >= 0) entry.insert("side", QString(QChar('A' + match.side)));
      found.append(entry);
    }
    root.insert("matches", found);
  }
  // Indented JSON from Qt already ends in a newline, so the format adds none.
  std::printf("%s", QJsonDocument(root).toJson(QJsonDocument::Indented).constData());
}

}  // namespace

const char* hashHelp() {
  return "Usage: lorikeet-cli hash FILE [--dat DAT] [--json]\n"
         "\n"
         "Prints the CRC32, MD5 and SHA-1 of each side of the FDS or QD image FILE\n"
         "and of all its sides together, always without an FDS file's 16-byte\n"
         "header, so that an image hashes alike with or without one. A QD image's\n"
         "sides are hashed as the file holds them (65,536 bytes each).\n"
         "\n"
         "  --dat DAT  say which known dump of the DAT file (XML or clrmamepro's\n"
         "             text form) FILE is: all its sides together, or else each side\n"
         "             on its own; a QD image the DAT does not know is tried as FDS.\n"
         "             When it knows none, its games of the same game code are listed\n"
         "             with how FILE differs from each (size, version, sides).\n"
         "  --json     print the hashes and matches as JSON\n"
         "\n"
         "Exit status: 0 when hashed (also when the DAT knows no such dump), 1 when\n"
         "FILE is no FDS or QD image or the DAT file can't be read, 2 a usage error.\n";
}

// Works on files alone and leaves the connection unused, so it runs with no gadget attached.
int runHash(const ConnectionRef&, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--dat", true}, {"--json", false}}, parsed, error)) return cliUsageError("hash", error);
  if (parsed.positional.size() != 1)
    return cliUsageError("hash", parsed.positional.empty() ? "no file given" : "one file at a time");
  const std::string& path = parsed.positional[0];
  FdsDump dump;
  if (!readFdsDump(path, dump, error)) {
    cliError("%s", error.c_str());
    return kExitFailed;
  }
  cliWarnings(dump.warnings);
  // The DAT is read before anything is printed: a bad one is the whole answer.
  DatFile dat;
  const bool withDat = parsed.has("--dat");
  if (withDat && !readDatFile(parsed.value("--dat"), dat, error)) {
    cliError("%s", error.c_str());
    return kExitFailed;
  }
  const DumpReport report = hashDump(dump);
  std::vector<DatMatch> matches;
  // Without a DAT the vector stays empty, and withDat, not its size, decides what is printed.
  if (withDat) matches = matchDumpForms(dat, dump);
  if (parsed.has("--json")) {
    printJson(path, report, withDat ? &matches : nullptr);
    return kExitOk;
  }
  for (const std::string& line : dumpReportLines(report)) std::printf("%s\n", line.c_str());
  if (withDat) {
    for (const std::string& line : datMatchLines(dat, matches)) std::printf("%s\n", line.c_str());
    // Near misses are listed just when nothing matched; dumpFacts supplies what they are compared
    // by.
    if (matches.empty())
      for (const std::string& line : sameCodeLines(dat, dumpFacts(dump))) std::printf("%s\n", line.c_str());
  }
  return kExitOk;
}
