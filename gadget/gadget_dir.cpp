#include "gadget/gadget_dir.h"

#include <bit>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/paths.h"
#include "gadget/gadget.h"
#include "hid/hid.h"

namespace {

// A chip of the size of an existing flash file, the usual one otherwise.
gadget::ChipModel chipFor(const std::filesystem::path& flashFile) {
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(flashFile, ec);
  if (ec || !std::has_single_bit(size) || size < (512u << 10) || size > (16u << 20)) return gadget::chip16MB();
  return gadget::chipWithId(0xEF, 0x40, static_cast<uint8_t>(std::countr_zero(size)));
}

// The release number kept in the file; false when there is none or it is not
// a hex number of at most four digits.
bool readRelease(const std::string& file, uint16_t& release, std::string& error) {
  std::FILE* f = openFile(file, "r");
  if (!f) return false;
  unsigned value = 0;
  char end = 0;
  int got = std::fscanf(f, "%4x%c", &value, &end);
  std::fclose(f);
  if (got < 1 || (got == 2 && end != '\n' && end != '\r') || (value & 0xFF) == 0) {
    error = std::string("'").append(file).append("' does not hold a release number such as 0380");
    return false;
  }
  release = static_cast<uint16_t>(value);
  return true;
}

// One fault a line: "refuse K", "refuse K-M" or "unplug K", K counting the
// requests the program makes from its start, 1 the first. Blank lines and
// lines starting with # are skipped.
bool parseFaultLine(const std::string& line, gadget::RequestFault& fault) {
  char word[16] = {};
  int first = 0;
  int last = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%15s %d%n", word, &first, &used) != 2) return false;
  const std::string kind = word;
  std::string rest = line.substr(static_cast<size_t>(used));
  last = first;
  if (!rest.empty() && kind == "refuse") {
    int more = 0;
    if (std::sscanf(rest.c_str(), "-%d%n", &last, &more) != 1) return false;
    rest = rest.substr(static_cast<size_t>(more));
  }
  if (!rest.empty() || (kind != "refuse" && kind != "unplug") || first < 1 || last < first) return false;
  fault.kind = kind == "refuse" ? gadget::FaultKind::Refuse : gadget::FaultKind::Unplug;
  fault.first = first;
  fault.last = last;
  return true;
}

// The faults file's faults; false with the line that is not one.
bool readFaults(const std::string& file, std::vector<gadget::RequestFault>& faults, std::string& error) {
  std::FILE* f = openFile(file, "r");
  if (!f) return true;
  char text[256];
  for (int number = 1; std::fgets(text, sizeof text, f); ++number) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    gadget::RequestFault fault;
    if (!parseFaultLine(line.substr(start), fault)) {
      error = "'" + file + "' line " + std::to_string(number) + " is not a fault (\"refuse K\", \"refuse K-M\" or \"unplug K\", K from 1): " + line;
      std::fclose(f);
      return false;
    }
    faults.push_back(fault);
  }
  std::fclose(f);
  return true;
}

}  // namespace

bool startVirtualGadget(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(pathOf(folder), ec);
  if (ec || !std::filesystem::is_directory(pathOf(folder), ec)) {
    error = "cannot use the folder '" + folder + "' for the virtual gadget";
    return false;
  }
  const std::filesystem::path dir = pathOf(folder);
  gadget::Config config;
  config.simulatedClock = false;
  config.flashFile = utf8Of(dir / "flash.bin");
  config.chip = chipFor(dir / "flash.bin");
  config.releaseFile = utf8Of(dir / "release");
  readRelease(config.releaseFile, config.identity.release, error);
  if (!error.empty()) return false;
  std::vector<gadget::RequestFault> faults;
  if (!readFaults(utf8Of(dir / "faults"), faults, error)) return false;
  gadget::reset(config);
  for (const gadget::RequestFault& fault : faults) gadget::addRequestFault(fault);
  if (!gadget::flashPersisting()) {
    error = "cannot keep the virtual gadget's flash in '" + config.flashFile + "'";
    return false;
  }
  if (std::filesystem::exists(dir / "unplugged", ec)) gadget::unplug();
  gadget::setRecordRequests(false);
  gadget::setAutoTurn(true);
  // A console that boots whatever PC Load inserts and saves to its last file
  // once, so that a save-back can be seen without the hardware.
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleSave()});
  gadget::setAnnounceBoot(true);
  if (!gadget::keepDiskInFile(utf8Of(dir / "disk.fds"), error)) return false;
  setHidBackend(&gadget::hidBackend());
  return true;
}
