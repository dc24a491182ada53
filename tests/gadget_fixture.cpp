#include "gadget_fixture.h"

#include <cstdio>

#include "core/clock.h"
#include "core/log.h"
#include "core/port.h"
#include "device/connection.h"
#include "hid/hid.h"

void GadgetTest::SetUp() { startGadget(gadget::Config{}); }

void GadgetTest::TearDown() {
  resetConnection(*connection);
  resetLog();
  resetClock();
  setHidBackend(nullptr);
}

void GadgetTest::startGadget(const gadget::Config& config) {
  resetConnection(*connection);
  resetLog();
  gadget::reset(config);
  setHidBackend(&gadget::hidBackend());
  gadget::useGadgetClockForTool();
}

bool GadgetTest::open() {
  bool ok = false;
  traceOf([&] { ok = dev_open(*connection, Port{}); });
  gadget::clearRequests();
  return ok;
}

namespace {
std::string logText;
void keepLog(const char* text) { logText += text; }
}  // namespace

void captureLog() {
  logText.clear();
  setLogSink(keepLog);
}

std::string& capturedLog() { return logText; }

std::string traceOf(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

std::string hexBytes(const uint8_t* data, size_t count) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
    out += buf;
  }
  return out;
}

std::vector<std::string> requestLog() {
  std::vector<std::string> out;
  for (const gadget::Request& r : gadget::requests()) {
    char head[32];
    // A request of no bytes has no ID either.
    std::string id = r.data.empty() ? "--" : hexBytes(r.data.data(), 1);
    switch (r.kind) {
      case gadget::RequestKind::SendFeature:
        out.push_back("S " + hexBytes(r.data.data(), r.data.size()));
        break;
      case gadget::RequestKind::GetFeature:
        std::snprintf(head, sizeof head, "G %s/%zu", id.c_str(), r.length);
        out.push_back(head);
        break;
      case gadget::RequestKind::Write:
        std::snprintf(head, sizeof head, "W %s/%zu", id.c_str(), r.length);
        out.push_back(head);
        break;
    }
  }
  return out;
}

gadget::Config configWithChip(uint8_t manufacturer, uint8_t type, uint8_t capacity) {
  gadget::Config config;
  config.chip = gadget::chipWithId(manufacturer, type, capacity);
  return config;
}
