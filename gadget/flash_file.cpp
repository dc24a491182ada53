// The flash image kept in a file, so a virtual gadget's library survives
// between runs. Every change is written through at once.

#include "core/paths.h"
#include "gadget/gadget_state.h"

namespace gadget {

void openFlashFile(State& s) {
  const std::string& path = s.config.flashFile;
  if (path.empty()) return;
  std::vector<uint8_t>& memory = s.chip.memory;
  s.flashFile = openFile(path, "r+b");
  if (s.flashFile) {
    size_t got = std::fread(memory.data(), 1, memory.size(), s.flashFile);
    // A shorter file (or one of a smaller chip) keeps the erased rest.
    std::fill(memory.begin() + got, memory.end(), 0xFF);
  } else {
    s.flashFile = openFile(path, "w+b");
    if (!s.flashFile) return;
  }
  std::fseek(s.flashFile, 0, SEEK_SET);
  std::fwrite(memory.data(), 1, memory.size(), s.flashFile);
  std::fflush(s.flashFile);
  State* owner = &s;
  s.chip.changed = [owner](uint32_t offset, uint32_t length) {
    if (!owner->flashFile) return;
    std::fseek(owner->flashFile, offset, SEEK_SET);
    std::fwrite(owner->chip.memory.data() + offset, 1, length, owner->flashFile);
    std::fflush(owner->flashFile);
  };
}

void closeFlashFile(State& s) {
  if (s.flashFile) std::fclose(s.flashFile);
  s.flashFile = nullptr;
  s.chip.changed = nullptr;
}

}  // namespace gadget
