// lorikeet-cli flash: the Flash tab's list, Add..., Remove, Apply and Save...
// on the same engines, one Apply per command.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_port.h"
#include "core/paths.h"
#include "device/connection.h"
#include "disk/image_sides.h"
#include "disk/side.h"
#include "library/library_apply.h"
#include "library/library_edit.h"
#include "library/library_list.h"
#include "store/erased_map.h"
#include "store/eraser.h"
#include "store/scan.h"
#include "store/sector_map.h"

namespace {

// What a flash command answers from its words and options, and whether the
// engines complained: a refusal, a failure or an existing target kept.
struct FlashAnswers {
  std::string target;  // what a save asks for
  bool overwrite = false;  // --force
  bool complained = false;
};

// A save onto an existing file: --force, else the person at the
// terminal; without one the file is kept.
Answer replaceAnswer(FlashAnswers& answers, const MessageRequest& request) {
  if (answers.overwrite) return Answer::Yes;
  if (!inputIsTerminal()) {
    cliError("'%s' exists; give --force to overwrite it", answers.target.c_str());
  } else if (askYes("'" + answers.target + "': " + request.text)) {
    return Answer::Yes;
  } else {
    cliError("'%s' kept; nothing was saved", answers.target.c_str());
  }
  answers.complained = true;
  return Answer::No;
}

Port flashPort(const std::shared_ptr<FlashAnswers>& answers, const std::string& progressLabel) {
  auto policy = std::make_shared<CliPortPolicy>();
  policy->message = [answers](const MessageRequest& request) -> std::optional<Answer> {
    if (request.purpose == Purpose::ReplaceFile) return replaceAnswer(*answers, request);
    // Said already, as the refusal it shows again.
    if (request.purpose == Purpose::RefusedInput) return Answer::Ok;
    // Every other box of these engines tells a failure.
    cliError("%s", request.text.c_str());
    answers->complained = true;
    return answerThatEnds(request.buttons);
  };
  policy->file = [answers](const FileRequest&) {
    FileAnswer answer;
    answer.accepted = !answers->target.empty();
    answer.path = answers->target;
    answer.paths = {answer.path};
    return answer;
  };
  policy->seen = [answers](const PortEvent& event) {
    const auto* status = std::get_if<StatusText>(&event);
    if (status && status->refusal) answers->complained = true;
  };
  policy->progressLabel = [progressLabel] { return progressLabel; };
  return makeCliPort(policy);
}

// The gadget opened and its library loaded, as the Flash tab does when it
// opens; closed as the tab closes, so that the eraser is never left running.
class LibrarySession {
 public:
  LibrarySession(Library& library, const Port& port) : library_(library), port_(port) {}
  bool open() {
    // The window lets no one near the library before the gadget runs the
    // tool's firmware: an older one may keep it in another layout.
    if (!cliOpenGadgetWithToolFirmware(library_.connection)) return false;
    opened_ = true;
    initSectorMap(*library_.connection);
    loadErasedMap(*library_.connection);
    loadLibraryList(library_, port_);
    startEraser(library_.connection);
    if (gameTable().valid) return true;
    if (!libraryHold().empty()) {
      cliError("%s", libraryHold().c_str());
      return false;
    }
    cliError("the gadget's library could not be read");
    return false;
  }
  ~LibrarySession() {
    if (!opened_) return;
    // Each step is harmless when open() stopped before its counterpart.
    stopEraser();
    storeErasedMap(*library_.connection);
    freeLibraryRows(library_, port_);
    dev_close(*library_.connection);
  }

 private:
  Library& library_;
  const Port& port_;
  bool opened_ = false;
};

// How a game is named uniquely: "@" and its first sector.
std::string sectorName(const GameEntry& entry) { return std::string("@").append(std::to_string(entry.sectors[0][0])); }

// The rows of the games on the gadget that the name given means: the game
// at a first sector for "@SECTOR", else every game of that name.
std::vector<int> rowsNamed(const Library& library, const std::string& name) {
  std::vector<int> found;
  for (size_t i = 0; i < library.rows.size(); ++i)
    if (library.rows[i]->onFlash && sectorName(library.rows[i]->entry) == name) found.push_back(static_cast<int>(i));
  if (!found.empty()) return found;
  for (size_t i = 0; i < library.rows.size(); ++i)
    if (library.rows[i]->onFlash && library.rows[i]->text == name) found.push_back(static_cast<int>(i));
  return found;
}

// The row of the one game a name means; -1 with a reason when none or more
// than one (those are listed, each with the name that means it alone).
int rowNamed(const Library& library, const std::string& name) {
  std::vector<int> found = rowsNamed(library, name);
  if (found.size() == 1) return found[0];
  if (found.empty()) {
    cliError("no game named '%s' on the gadget (see 'lorikeet-cli flash list')", name.c_str());
    return -1;
  }
  cliError("%zu games are named '%s'; name one by its first sector:", found.size(), name.c_str());
  for (int index : found) {
    const LibraryRow& row = *library.rows[index];
    std::fprintf(stderr, "  %-7s %s\n", sectorName(row.entry).c_str(), row.text.c_str());
  }
  return -1;
}

// One flash command's library, the port its engines tell it through, and
// what they complained of.
struct FlashRun {
  Library library;
  std::shared_ptr<FlashAnswers> answers;
  Port port;
};

// A save, dump or Apply: the engine tells every failure, every kept file,
// and the library's state at the end or why it stopped.
int outcome(const FlashRun& run) { return run.answers->complained ? kExitFailed : kExitOk; }

int applied(FlashRun& run) {
  applyLibrary(run.library, run.port);
  return outcome(run);
}

int listGames(const Library& library, bool json) {
  int free = std::max(library.capacity - library.used, 0);
  if (json) {
    QJsonArray games;
    for (const auto& row : library.rows) {
      const GameEntry& e = row->entry;
      games.append(QJsonObject{{"name", QString::fromStdString(row->text)},
                               {"kind", gameKindName(e.kind)},
                               {"sides", e.sides},
                               {"sectors", gameSectorCount(e)},
                               {"firstSector", e.sectors[0][0]},
                               {"id", QString::fromStdString(sectorName(e))}});
    }
    QJsonObject all{{"games", games}, {"capacitySectors", library.capacity}, {"usedSectors", library.used},
                    {"freeSectors", free}};
    std::printf("%s\n", QJsonDocument(all).toJson(QJsonDocument::Compact).constData());
    return kExitOk;
  }
  // ID names a game even where two share a name.
  std::printf("%-7s %-32s %-8s %5s %7s\n", "ID", "NAME", "KIND", "SIDES", "SECTORS");
  for (const auto& row : library.rows) {
    const GameEntry& e = row->entry;
    std::printf("%-7s %-32s %-8s %5d %7d\n", sectorName(e).c_str(), row->text.c_str(), gameKindName(e.kind), e.sides,
                gameSectorCount(e));
  }
  std::printf("%zu games, %d of %d sectors used, %d free (4 KB sectors)\n", library.rows.size(), library.used,
              library.capacity, free);
  return kExitOk;
}

int addFiles(FlashRun& run, const std::vector<std::string>& files, bool saver) {
  for (const std::string& file : files) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(pathOf(file), ec)) {
      cliError("'%s' is not a file", file.c_str());
      return kExitFailed;
    }
    // The window's file dialog gives full paths; the refusals count them.
    std::string path = utf8Of(std::filesystem::absolute(pathOf(file), ec));
    cliWarnings(imageFileWarnings(file));
    if (!addLibraryFile(run.library, run.port, path, saver)) return kExitFailed;
  }
  return applied(run);
}

int removeGames(FlashRun& run, const std::vector<std::string>& names) {
  // Every name is checked before anything is removed: an unknown one changes nothing.
  for (const std::string& name : names)
    if (rowNamed(run.library, name) < 0) return kExitFailed;
  for (const std::string& name : names) {
    int index = rowNamed(run.library, name);
    if (index < 0) return kExitFailed;  // named twice, present once
    removeLibraryRow(run.library, run.port, index);
  }
  return applied(run);
}

int saveGameNamed(FlashRun& run, const std::string& name) {
  int index = rowNamed(run.library, name);
  if (index < 0) return kExitFailed;
  const LibraryRow& row = *run.library.rows[index];
  if (row.entry.kind == kKindGameDoctor) {
    cliError("'%s' is a game without its saver disk, which the gadget cannot give back", name.c_str());
    return kExitFailed;
  }
  saveSelectedGame(run.library, run.port, row);
  return outcome(run);
}

struct Verb {
  const char* name;
  int minWords;
  int maxWords;  // -1: any number
  std::vector<OptionSpec> options;
};

const Verb kVerbs[] = {
    {"list", 0, 0, {{"--json", false}}},
    {"add", 1, -1, {{"--saver", false}}},
    {"remove", 1, -1, {}},
    {"save", 2, 2, {{"--force", false}}},
    {"dump", 1, 1, {{"--force", false}}},
};

}  // namespace

int runFlash(const ConnectionRef& connection, const CliArgs& args) {
  if (args.empty()) return cliUsageError("flash", "no flash command given");
  const Verb* verb = nullptr;
  for (const Verb& v : kVerbs)
    if (args[0] == v.name) verb = &v;
  if (!verb) return cliUsageError("flash", "unknown flash command '" + args[0] + "'");
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(CliArgs(args.begin() + 1, args.end()), verb->options, parsed, error))
    return cliUsageError("flash", error);
  const std::vector<std::string>& words = parsed.positional;
  int count = static_cast<int>(words.size());
  if (count < verb->minWords || (verb->maxWords >= 0 && count > verb->maxWords))
    return cliUsageError("flash", std::string("wrong number of arguments for 'flash ") + verb->name + "'");
  const std::string name = verb->name;

  FlashRun run;
  run.library.connection = connection;
  run.answers = std::make_shared<FlashAnswers>();
  run.answers->overwrite = parsed.has("--force");
  if (name == "save") run.answers->target = words[1];
  if (name == "dump") run.answers->target = words[0];
  run.port = flashPort(run.answers, name == "add" ? "Writing" : name == "remove" ? "Deleting" : "Saving");

  // Ctrl+C (or output nobody reads) is an Apply's Stop button from the
  // start, so one that comes while the library is still being read is kept:
  // the game under way is finished and the library left whole, and the
  // session still ends as the Flash tab closes. A second Ctrl+C ends the
  // program at once.
  if (name == "add" || name == "remove") catchInterrupts(&run.library.stopRequest);
  LibrarySession session(run.library, run.port);
  if (!session.open()) return kExitFailed;
  if (name == "list") return listGames(run.library, parsed.has("--json"));
  if (name == "add") return addFiles(run, words, parsed.has("--saver"));
  if (name == "remove") return removeGames(run, words);
  if (name == "save") return saveGameNamed(run, words[0]);
  dumpFlashInfo(connection, run.port);
  return outcome(run);
}

const char* flashHelp() {
  return "Usage: lorikeet-cli flash list [--json]\n"
         "       lorikeet-cli flash add FILE... [--saver]\n"
         "       lorikeet-cli flash remove NAME...\n"
         "       lorikeet-cli flash save NAME OUT [--force]\n"
         "       lorikeet-cli flash dump OUT [--force]\n"
         "\n"
         "The game library in the gadget's flash, as the window's Flash tab keeps it.\n"
         "\n"
         "  list     the games (ID, name, kind, sides, sectors) and the free space;\n"
         "           --json gives one JSON object; the ID (@ and the game's first\n"
         "           sector) names one game where several share a name\n"
         "  add      writes the image files as new games (--saver: a game without\n"
         "           its saver disk gets one) and rebuilds the menu; a file that is\n"
         "           not an image, does not fit or needs more than 255 sectors is\n"
         "           refused and nothing is written; Ctrl+C stops after the game\n"
         "           under way, as the window's Stop does\n"
         "  remove   deletes the games of these names (or IDs) and rebuilds the\n"
         "           menu; an unknown name, or one that several games share,\n"
         "           changes nothing\n"
         "  save     copies a game back into an image file (games are named as\n"
         "           'flash list' shows them: after the files they came from, or\n"
         "           by their ID)\n"
         "  dump     saves the menu area and the game table to a file\n"
         "  --force  overwrites an existing OUT (otherwise it is asked for at a\n"
         "           terminal and refused elsewhere)\n"
         "\n"
         "Kinds: fds, gd (a Game Doctor image), gd+saver (one with its saver disk).\n";
}
