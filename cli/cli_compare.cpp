// lorikeet-cli compare: two dumps, in any of the image forms, compared side
// by side and file by file, with a last line that says what the differences
// come to.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "disk/dump_compare.h"
#include "disk/image_sides.h"
#include "disk/side.h"
#include "disk/side_layout.h"

namespace {

// Appends one layout for each side, in the image's order. A file that can't be read is reported
// here, so the caller only has to return its exit status, and layouts is then unchanged.
bool readLayouts(const std::string& path, std::vector<SideLayout>& layouts) {
  ImageSides image;
  std::string error;
  if (!readImageSides(path, image, error)) {
    cliError("%s", error.c_str());
    return false;
  }
  // Warnings don't stop the comparison; it goes on with the sides that were read.
  cliWarnings(image.warnings);
  // Each side brings its own size and checksum setting, so dumps of different image forms end up
  // as the same kind of layout and can be compared.
  for (const ImageSide& side : image.sides)
    layouts.push_back(
        layoutOfSideBytes(side.bytes.data(), static_cast<int>(side.bytes.size()), side.checksumBytes));
  return true;
}

QJsonObject fileJson(const FileComparison& file) {
  QJsonObject json{{"number", file.number},
                   {"name", QString::fromStdString(file.name)},
                   {"state", fileStateName(file.state)}};
  // These three keys exist only for a file that is in both dumps and differs, so a reader of the
  // JSON must look at the state first.
  if (file.state == FileState::Different) {
    json.insert("sameHeader", file.sameHeader);
    json.insert("firstDifference", file.firstDifference);
    json.insert("differingBytes", file.differingBytes);
  }
  return json;
}

QJsonObject sideJson(int index, const SideComparison& side) {
  // The letter comes from the position: index 0 is "A", index 2 is "C". The "onlyIn" value below
  // uses A and B for the two dumps instead, so side "C" with onlyIn "A" is the third side, found
  // only in the first dump.
  QJsonObject json{{"side", QString(QChar('A' + index))}, {"equal", side.equal}};
  if (side.onlyInA || side.onlyInB) {
    json.insert("onlyIn", side.onlyInA ? "A" : "B");
    // A side without a counterpart has nothing to compare, so the object ends here without the
    // infoFields, countDiffers, dataAfterFilesDiffers and files keys.
    return json;
  }
  QJsonArray fields;
  for (const std::string& field : side.infoFields) fields.append(QString::fromStdString(field));
  json.insert("infoFields", fields);
  json.insert("countDiffers", side.countDiffers);
  json.insert("dataAfterFilesDiffers", side.trailingDiffers);
  QJsonArray files;
  // Equal files are listed too, and so are the files of an equal side, which the text output
  // leaves out.
  for (const FileComparison& file : side.files) files.append(fileJson(file));
  json.insert("files", files);
  return json;
}

std::string fileLine(const FileComparison& file) {
  std::string line = "  File " + std::to_string(file.number) + " " + file.name + ": ";
  switch (file.state) {
    case FileState::Equal: return line + "equal";
    case FileState::OnlyInA: return line + "only in A";
    case FileState::OnlyInB: return line + "only in B";
    // The one state that needs more than a fixed phrase leaves the switch and gets its offset and
    // byte count below.
    case FileState::Different: break;
  }
  // The buffer takes only the fixed words and two ints, about 50 characters at most. The file's
  // name, whose length isn't bounded here, stays in the std::string. Offset 16 with one byte gives
  // "different from offset 16, 1 byte".
  char text[96];
  std::snprintf(text, sizeof text, "different from offset %d, %d byte%s", file.firstDifference, file.differingBytes,
                file.differingBytes == 1 ? "" : "s");
  return line + text + (file.sameHeader ? "" : " (its header differs too)");
}

void printSide(int index, const SideComparison& side) {
  const std::string name = sideAtPosition(index);
  if (side.onlyInA || side.onlyInB) {
    std::printf("%s: only in %c\n", name.c_str(), side.onlyInA ? 'A' : 'B');
    return;
  }
  std::printf("%s: %s\n", name.c_str(), side.equal ? "equal" : "different");
  // An equal side is done after its one line, so files marked equal appear only under a side that
  // differs.
  if (side.equal) return;
  if (!side.infoFields.empty()) {
    std::string fields;
    // The separator goes before each field except the first, so none is left at the end.
    for (const std::string& field : side.infoFields) fields += (fields.empty() ? "" : ", ") + field;
    std::printf("  Information block differs: %s\n", fields.c_str());
  }
  if (side.countDiffers) std::printf("  The file counts differ\n");
  if (side.trailingDiffers) std::printf("  The data after the last file differs\n");
  for (const FileComparison& file : side.files) std::printf("%s\n", fileLine(file).c_str());
}

}  // namespace

const char* compareHelp() {
  return "Usage: lorikeet-cli compare A B [--json]\n"
         "\n"
         "Compares two dumps, each an FDS, QD or Game Doctor image: for each side\n"
         "whether it is equal, which fields of the information blocks differ, and\n"
         "for each file whether it is equal, different (from which offset and in\n"
         "how many bytes), only in A or only in B. The last line says what it comes\n"
         "to: \"Same game data; only FILE... differ\" when only files a game writes\n"
         "differ, \"Different games\" when the game codes differ.\n"
         "\n"
         "  --json  print the same as JSON\n"
         "\n"
         "Exit status: 0 when compared (equal or not), 1 when a file is no disk\n"
         "image or can't be read, 2 a usage error.\n";
}

int runCompare(const ConnectionRef&, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--json", false}}, parsed, error)) return cliUsageError("compare", error);
  if (parsed.positional.size() != 2)
    return cliUsageError("compare", parsed.positional.size() < 2 ? "two files are compared" : "two files at a time");
  std::vector<SideLayout> a, b;
  // The second file isn't read once the first has failed, so a single error is printed. The order
  // of the arguments decides which dump is called A and which B in the output.
  if (!readLayouts(parsed.positional[0], a) || !readLayouts(parsed.positional[1], b)) return kExitFailed;
  const DumpComparison comparison = compareDumps(a, b);
  // This branch returns before the text output, so standard output holds one JSON document on one
  // line; warnings went to standard error.
  if (parsed.has("--json")) {
    QJsonArray sides;
    for (size_t i = 0; i < comparison.sides.size(); ++i)
      sides.append(sideJson(static_cast<int>(i), comparison.sides[i]));
    QJsonObject root{{"a", QString::fromStdString(parsed.positional[0])},
                     {"b", QString::fromStdString(parsed.positional[1])},
                     {"sides", sides},
                     {"verdict", QString::fromStdString(comparison.verdict)}};
    // The byte array from toJson is a temporary that lives until the end of this statement, so
    // constData may be used inside the call but not kept for later.
    std::printf("%s\n", QJsonDocument(root).toJson(QJsonDocument::Compact).constData());
    return kExitOk;
  }
  for (size_t i = 0; i < comparison.sides.size(); ++i) printSide(static_cast<int>(i), comparison.sides[i]);
  std::printf("%s\n", comparison.verdict.c_str());
  return kExitOk;
}
