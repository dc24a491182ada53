// lorikeet-cli convert: an image from one file form into another (FDS with
// or without its header, QD, Game Doctor), saying what the new form cannot
// carry.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/cli_commands.h"
#include "cli/cli_common.h"
#include "core/paths.h"
#include "disk/file_save.h"
#include "disk/image_convert.h"

namespace {

struct FormName {
  const char* name;
  ImageForm form;
};
// The words --format takes, matched exactly and in lower case. The usage error in runConvert and
// the text of convertHelp list the same four, so a new form has to be added in all three places.
constexpr FormName kForms[] = {{"fds", ImageForm::Fds},
                               {"fds-headerless", ImageForm::FdsHeaderless},
                               {"qd", ImageForm::Qd},
                               {"gd", ImageForm::GameDoctor}};

// The form OUT's name asks for: .fds, .qd, or one letter (a Game Doctor
// side); false for any other name.
bool formOfName(const std::string& path, ImageForm& form) {
  std::string extension = utf8Of(pathOf(path).extension());
  // tolower is only defined for values an unsigned char can hold, and the bytes of a non-ASCII
  // UTF-8 name may be negative as plain char, hence the cast.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The form without a header can only be asked for with --format, since .fds gives the one with
  // it. The size of 2 counts the dot: "game.A" arrives as ".a" and is a Game Doctor side, while
  // "game.1" and "game.img" give false and leave form as it was.
  if (extension == ".fds") form = ImageForm::Fds;
  else if (extension == ".qd") form = ImageForm::Qd;
  else if (extension.size() == 2 && std::isalpha(static_cast<unsigned char>(extension[1]))) form = ImageForm::GameDoctor;
  else return false;
  return true;
}

bool saveFile(const ConvertedFile& file, std::string& error) {
  FileSave save;
  // Each step runs only if the one before it succeeded, so finishSave is never reached with bytes
  // that were not all taken.
  if (beginSave(save, file.path) && saveBytes(save, file.bytes.data(), file.bytes.size()) &&
      finishSave(save, file.path))
    return true;
  // The reason is copied out before the unfinished save is abandoned, because abandonSave is
  // handed the same object.
  error = save.error;
  abandonSave(save);
  return false;
}

}  // namespace

const char* convertHelp() {
  return "Usage: lorikeet-cli convert IN OUT [--format fds|fds-headerless|qd|gd] [--force]\n"
         "\n"
         "Converts the disk image IN (an FDS file with or without its header, a QD\n"
         "file, or the first side of a Game Doctor set) into OUT, block by block.\n"
         "  --format   fds: FDS with its 16-byte header; fds-headerless: FDS without\n"
         "             it; qd: QD (65,536 bytes a side, every block followed by its\n"
         "             checksum); gd: one Game Doctor file per side (OUT's last\n"
         "             character becomes the side's letter). Without it OUT's name\n"
         "             decides: .fds, .qd or a one-letter extension (gd).\n"
         "  --force    replace OUT (or the Game Doctor files of its name) if it exists.\n"
         "\n"
         "What OUT's form cannot carry is said on standard error: a bad checksum\n"
         "a QD file keeps has no place in FDS or Game Doctor, and only a side's\n"
         "blocks are carried, not bytes after its last one. A side too long for a\n"
         "QD side is not converted. Each file is saved whole or not at all.\n"
         "\n"
         "Exit status: 0 converted, 1 IN can't be read or OUT can't be written,\n"
         "2 a usage error.\n";
}

// The connection is left unnamed because a conversion works on files alone and needs no gadget.
int runConvert(const ConnectionRef&, const CliArgs& args) {
  ParsedArgs parsed;
  std::string error;
  if (!parseOptions(args, {{"--format", true}, {"--force", false}}, parsed, error))
    return cliUsageError("convert", error);
  if (parsed.positional.size() != 2) return cliUsageError("convert", "convert takes a file to read and one to write");
  const std::string& in = parsed.positional[0];
  const std::string& out = parsed.positional[1];
  ImageForm form = ImageForm::Fds;
  if (parsed.has("--format")) {
    const std::string name = parsed.value("--format");
    bool known = false;
    for (const FormName& f : kForms)
      if (name == f.name) {
        form = f.form;
        known = true;
      }
    if (!known) return cliUsageError("convert", "--format takes fds, fds-headerless, qd or gd, not '" + name + "'");
  } else if (!formOfName(out, form)) {
    return cliUsageError("convert", "the form can't be told from the name " + out + "; give --format");
  }
  ImageSides image;
  if (!readImageSides(in, image, error)) {
    cliError("%s", error.c_str());
    return kExitFailed;
  }
  // Shown before the conversion is tried, so what was odd about IN is known even when convertImage
  // then refuses it.
  cliWarnings(image.warnings);
  std::vector<ConvertedFile> files;
  std::vector<std::string> notes;
  // The whole result is built in memory here, so an image that can't be converted leaves no file
  // behind.
  if (!convertImage(image, form, out, files, notes, error)) {
    cliError("%s is not converted: %s", in.c_str(), error.c_str());
    return kExitFailed;
  }
  // Nothing is written while any file of the result would replace one.
  std::error_code ec;
  // The names tested are those of the result, not OUT itself: a Game Doctor set has one file per
  // side, each with its own letter.
  for (const ConvertedFile& file : files)
    if (std::filesystem::exists(pathOf(file.path), ec) && !parsed.has("--force")) {
      cliError("%s exists; give --force to replace it", file.path.c_str());
      return kExitFailed;
    }
  for (const std::string& note : notes)
    std::fprintf(stderr, "Not carried into %s: %s.\n", imageFormName(form), note.c_str());
  // Files are saved one after another and the first failure ends the command. Files already saved
  // stay, and their "Saved" lines tell which they are.
  for (const ConvertedFile& file : files) {
    if (!saveFile(file, error)) {
      cliError("can't write %s: %s", file.path.c_str(), error.c_str());
      return kExitFailed;
    }
    std::printf("Saved %s (%s).\n", file.path.c_str(), imageFormName(form));
  }
  return kExitOk;
}
