#include "bench_gadget.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/port.h"
#include "device/connection.h"
#include "device/update_journal.h"
#include "gadget/gadget.h"
#include "hid/hid.h"

ConnectionRef openVirtualGadget() {
  // Made here, not as a default argument at every call: GCC 12 takes the
  // inlined temporary's strings for uninitialised.
  const gadget::Config standard;
  return openVirtualGadget(standard);
}

ConnectionRef openVirtualGadget(const gadget::Config& config) {
  // The update journals and menu notes of the runs go to a folder of their
  // own, never to the user's.
  static const std::string journals = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "lorikeet-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  setJournalFolder(journals);
  auto connection = std::make_shared<Connection>();
  gadget::reset(config);
  gadget::setRecordRequests(false);
  setHidBackend(&gadget::hidBackend());
  gadget::useGadgetClockForTool();
  std::fflush(stdout);
  if (!dev_open(*connection, Port{})) std::abort();
  return connection;
}

void reportHardwareTime(benchmark::State& state, uint64_t startMicros) {
  double perOp = static_cast<double>(gadget::nowMicros() - startMicros) /
                 static_cast<double>(state.iterations());
  state.counters["hw_ms"] = perOp / 1000.0;
}
