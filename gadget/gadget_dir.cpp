#include "gadget/gadget_dir.h"

#include <filesystem>
#include <system_error>

#include "device/hid.h"
#include "gadget/gadget.h"

bool startVirtualGadget(const std::string& folder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    error = "cannot use the folder '" + folder + "' for the virtual gadget";
    return false;
  }
  gadget::Config config;
  config.simulatedClock = false;
  config.flashFile = (std::filesystem::path(folder) / "flash.bin").string();
  gadget::reset(config);
  if (!gadget::flashPersisting()) {
    error = "cannot keep the virtual gadget's flash in '" + config.flashFile + "'";
    return false;
  }
  gadget::setRecordRequests(false);
  gadget::setAutoTurn(true);
  // A console that boots whatever PC Load inserts and saves to its last file
  // once, so that a save-back can be seen without the hardware.
  gadget::setConsoleScript({gadget::consoleBoot(), gadget::consoleSave()});
  gadget::setAnnounceBoot(true);
  if (!gadget::keepDiskInFile((std::filesystem::path(folder) / "disk.fds").string(), error))
    return false;
  setHidBackend(&gadget::hidBackend());
  return true;
}
