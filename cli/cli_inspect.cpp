// lorikeet-cli inspect: what each side of an image says about itself (its
// disk information block), its file table, and layouts that are not the
// usual one.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "disk/disk_info.h"
#include "disk/image_sides.h"
#include "disk/side.h"
#include "disk/side_layout.h"

namespace {

// Reads a disk image, works out the layout of each side and shows its information block, file
// table and oddities as text or JSON. runInspect turns every side into a SideLayout first, and the
// two output forms then walk the same list in image order. A side without a valid information
// block is still shown with its files and problems. Values the disk does not give in usable form
// appear as null or a raw number in JSON and as words in the text.
QJsonValue dateJson(const std::string& date) {
  return date.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(date));
}

// Id and address go out as plain numbers, where the text table prints hex: a file at address 6000
// there is 24576 here.
QJsonObject fileJson(const SideFile& file) {
  return {{"number", file.number},
          {"id", file.id},
          {"name", QString::fromStdString(file.name)},
          {"address", file.address},
          {"size", file.size},
          {"kind", fileKindName(file.kind)},
          {"hidden", file.hidden}};
}

// Takes no position: the "side" value is what the disk claims about itself, so a reader finds the
// place in the image from the array index.
QJsonObject sideJson(const SideLayout& layout) {
  const DiskInfo& info = layout.info;
  QJsonObject side;
  if (info.valid) {
    // The name is null for a code without a known licensee; the code is written either way, so
    // nothing is lost.
    const char* name = licenseeName(info.licensee);
    side = {{"gameCode", QString::fromStdString(info.gameCode)},
            {"version", info.version},
            {"diskNumber", info.diskNumber + 1},
            {"side", QString::fromStdString(sideLetter(info.side))},
            {"licensee", QJsonObject{{"code", info.licensee},
                                     {"name", name ? QJsonValue(name) : QJsonValue(QJsonValue::Null)}}},
            {"gameType", QString::fromStdString(gameTypeText(info.gameType))},
            {"diskType", QString::fromStdString(diskTypeText(info.diskType))},
            {"bootFile", info.bootFile},
            {"manufactured", dateJson(info.manufactured)},
            {"country", info.country},
            {"rewritten", dateJson(info.rewritten)},
            {"rewriteCount", info.rewriteCount},
            {"writerSerial", info.writerSerial},
            {"actualSide", QString::fromStdString(sideLetter(info.actualSide))},
            {"diskColour", QString::fromStdString(colourText(info.colour))}};
  } else {
    // An explicit null tells a side without a valid information block from one with an empty code;
    // the other block fields are absent.
    side = {{"gameCode", QJsonValue::Null}};
  }
  // The count as the side announces it, not the number of files found; it is negative when there
  // is no file count block.
  side.insert("fileCount", layout.announced);
  QJsonArray files;
  for (const SideFile& file : layout.files) files.append(fileJson(file));
  side.insert("files", files);
  QJsonArray problems;
  for (const std::string& text : layout.problemTexts) problems.append(QString::fromStdString(text));
  side.insert("problems", problems);
  return side;
}

void printField(const char* name, const std::string& value) { std::printf("  %-15s %s\n", name, value.c_str()); }

// Digits is a minimum width filled with zeros, not a limit: 5 with four digits gives "0005", while
// 0x123 with two still gives "123".
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// Expects a valid block; printSide checks that before the call.
void printInfo(const DiskInfo& info) {
  printField("Licensee", licenseeText(info.licensee));
  printField("Game code", info.gameCode);
  printField("Game type", gameTypeText(info.gameType));
  printField("Version", std::to_string(info.version));
  printField("Side", sideLetter(info.side));
  printField("Disk number", std::to_string(info.diskNumber + 1));
  printField("Disk type", diskTypeText(info.diskType));
  printField("Boot file", std::to_string(info.bootFile));
  printField("Manufactured", info.manufactured.empty() ? "no date" : info.manufactured);
  printField("Country", hex(info.country, 2));
  printField("Rewritten", info.rewritten.empty() ? "no date" : info.rewritten);
  // A negative count marks a field that holds no number; JSON passes the negative value on as it
  // is.
  printField("Rewrite count", info.rewriteCount < 0 ? "not a number" : std::to_string(info.rewriteCount));
  printField("Writer serial", hex(info.writerSerial, 4));
  printField("Actual side", sideLetter(info.actualSide));
  printField("Disk colour", colourText(info.colour));
}

// The heading letter follows the position in the image, while the "Side" field below it is the
// disk's own claim, so the two can differ on a reordered image.
void printSide(int index, const SideLayout& layout) {
  std::printf("%s  %s\n", sideAtPosition(index).c_str(), diskInfoLine(layout.info).c_str());
  if (layout.info.valid) printInfo(layout.info);
  const int found = static_cast<int>(layout.files.size());
  // Found and announced counts stand side by side because they may disagree: five files under a
  // count of four print as "5 (the count announces 4)".
  printField("Files", std::to_string(found) + (layout.announced < 0 ? ", no file count block"
                                                                     : " (the count announces " +
                                                                           std::to_string(layout.announced) + ")"));
  if (found > 0) std::printf("  NO  ID  NAME      ADDRESS   SIZE  KIND\n");
  for (const SideFile& file : layout.files) {
    std::string kind = fileKindName(file.kind);
    // Padding the kind to four characters lines up the "hidden" marks; other rows stay unpadded,
    // so they get no trailing spaces. A longer kind name would be cut here.
    if (file.hidden) kind.resize(4, ' ');
    std::printf("  %2d  %02X  %-8s  %04X    %6d  %s%s\n", file.number, file.id, file.name.c_str(), file.address,
                file.size, kind.c_str(), file.hidden ? "  hidden" : "");
  }
  for (const std::string& text : layout.problemTexts) std::printf("  Unusual: %s\n", text.c_str());
}

}  // namespace

const char* inspectHelp() {
  return "Usage: lorikeet-cli inspect FILE [--json]\n"
         "\n"
         "Shows what each side of the image FILE (FDS, QD or Game Doctor) says about\n"
         "itself: the fields of its disk information block and its file table, and\n"
         "the layouts that are not the usual one (hidden files beyond the count,\n"
         "a count larger than the files, data after the last file, a side shorter\n"
         "than its files).\n"
         "\n"
         "  --json  print the same as JSON\n"
         "\n"
         "Exit status: 0 when inspected (also with unusual layouts), 1 when FILE is\n"
         "no disk image or can't be read, 2 a usage error.\n";
}

// Needs no gadget and ignores the connection. Unusual layouts do not change the exit status; a
// usage error or an unreadable image does.
int runInspect(const ConnectionRef&, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--json", false}}, parsed, error)) return cliUsageError("inspect", error);
  if (parsed.positional.size() != 1)
    return cliUsageError("inspect", parsed.positional.empty() ? "no file given" : "one file at a time");
  ImageSides image;
  if (!readImageSides(parsed.positional[0], image, error)) {
    cliError("%s", error.c_str());
    return kExitFailed;
  }
  cliWarnings(image.warnings);
  std::vector<SideLayout> layouts;
  // One layout per side in the same order, so an index into layouts is also the side's position.
  // The side's checksumBytes go along with its bytes to the layout reader.
  for (const ImageSide& side : image.sides)
    layouts.push_back(
        layoutOfSideBytes(side.bytes.data(), static_cast<int>(side.bytes.size()), side.checksumBytes));
  if (parsed.has("--json")) {
    QJsonArray sides;
    for (const SideLayout& layout : layouts) sides.append(sideJson(layout));
    QJsonObject root{{"file", QString::fromStdString(parsed.positional[0])},
                     {"form", QString(imageFormName(image.form))},
                     {"sides", sides}};
    // Compact JSON has no line end of its own, so the format adds it.
    std::printf("%s\n", QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
    return kExitOk;
  }
  std::printf("%s: %s, %zu side%s\n", parsed.positional[0].c_str(), imageFormName(image.form), layouts.size(),
              layouts.size() == 1 ? "" : "s");
  for (size_t i = 0; i < layouts.size(); ++i) printSide(static_cast<int>(i), layouts[i]);
  return kExitOk;
}
