#include "gadget/gadget.h"

#include <algorithm>

#include "gadget/gadget_state.h"

namespace gadget {
namespace {

State theState;
std::recursive_mutex theLock;

const char* kNotConnected = "The device is not connected.";
const char* kRefused = "The request was refused by the device.";

// splitmix64: a small seeded generator, so a faulty run can be repeated.
uint64_t nextRandom(State& s) {
  uint64_t z = (s.randomState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

bool injectedFailure(State& s, RequestKind kind, uint8_t id) {
  for (size_t i = 0; i < s.failures.size(); ++i) {
    Failure& f = s.failures[i];
    if (f.kind != kind || (f.reportId >= 0 && f.reportId != id)) continue;
    if (f.remaining-- > 0) continue;
    if (--f.times <= 0) s.failures.erase(s.failures.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  if (s.faultProbability > 0.0) {
    double draw = static_cast<double>(nextRandom(s) >> 11) / static_cast<double>(1ull << 53);
    if (draw < s.faultProbability) return true;
  }
  return false;
}

// The scripted fault of this request's number, if any.
const RequestFault* scriptedFault(const State& s) {
  for (const RequestFault& fault : s.requestFaults)
    if (s.requestNumber >= fault.first && s.requestNumber <= fault.last) return &fault;
  return nullptr;
}

void record(State& s, const std::string& path, RequestKind kind, const uint8_t* data,
            size_t length, int result) {
  if (!s.recording && !s.requestHook) return;
  Request r{path, kind, {}, length, result};
  size_t keep = kind == RequestKind::GetFeature ? std::min<size_t>(1, length) : length;
  r.data.assign(data, data + keep);
  if (s.requestHook) s.requestHook(r);
  if (s.recording) s.requests.push_back(std::move(r));
}

}  // namespace

State& state() { return theState; }
std::recursive_mutex& stateLock() { return theLock; }

void reset(const Config& config) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  closeFlashFile(theState);
  theState = State{};
  theState.config = config;
  theState.realStartMicros = realMicros();
  chipInit(theState.chip, config.chip, config.times);
  theState.ram.assign(65536, 0);
  openFlashFile(theState);
}

const Config& config() { return theState.config; }
bool flashPersisting() { return theState.flashFile != nullptr; }

void plug() {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  if (theState.plugged) return;
  theState.plugged = true;
  ++theState.generation;
  theState.preRead.clear();
  chipPowerUp(theState.chip);
}

void unplug() {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  if (theState.plugged) chipPowerLoss(theState.chip, nowMicros());
  theState.plugged = false;
  theState.restartPending = false;
  theState.chip.selected = false;
  theState.chip.received.clear();
}

bool plugged() { return theState.plugged; }
bool restarting() { return theState.restartPending; }

void addDevice(const Identity& identity) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.extra.push_back(identity);
}

const std::vector<Identity>& extraDevices() { return theState.extra; }
FlashChip& chip() { return theState.chip; }
const std::vector<Request>& requests() { return theState.requests; }
const std::vector<std::string>& opens() { return theState.opens; }
const std::vector<std::string>& closes() { return theState.closes; }

void clearRequests() {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.requests.clear();
  theState.opens.clear();
  theState.closes.clear();
}

void setRecordRequests(bool on) { theState.recording = on; }

void failNth(RequestKind kind, int reportId, int nth, int times) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.failures.push_back({kind, reportId, nth - 1, times});
}

void unplugAfter(int count) { theState.unplugCountdown = count; }

void addRequestFault(const RequestFault& fault) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.requestFaults.push_back(fault);
}

void clearRequestFaults() {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.requestFaults.clear();
}

int requestCount() {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  return theState.requestNumber;
}

void setRandomFaults(uint64_t seed, double probability) {
  theState.randomState = seed;
  theState.faultProbability = probability;
}

void setAnswer(uint8_t reportId, const std::vector<uint8_t>& answer) {
  theState.answers[reportId] = answer;
}
void clearAnswer(uint8_t reportId) { theState.answers.erase(reportId); }
void setWriteResult(uint8_t reportId, int transferred) {
  theState.writeResults[reportId] = transferred;
}

void setHeaderDirectory(const std::vector<uint16_t>& sectors) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.directory = sectors;
  theState.directoryOverridden = true;
}

void clearHeaderDirectory() {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.directory.clear();
  theState.directoryOverridden = false;
}

void setRequestHook(std::function<void(const Request&)> hook) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  theState.requestHook = std::move(hook);
}

bool emulatedDiskInserted() { return theState.inserted; }
const std::vector<uint8_t>& ramImage() { return theState.ram; }

int handleRequest(const std::string& path, RequestKind kind, uint8_t* data, size_t length,
                  std::string& error) {
  std::lock_guard<std::recursive_mutex> lock(theLock);
  State& s = theState;
  uint8_t id = length ? data[0] : 0;
  int result = -1;
  const RequestFault* fault = nullptr;
  if (path == s.config.identity.path) {
    ++s.requestNumber;
    fault = scriptedFault(s);
    if (fault && fault->kind == FaultKind::Unplug && s.requestNumber == fault->first) unplug();
  }
  if (path != s.config.identity.path) {
    error = "The device does not answer this request.";
  } else if (length == 0) {
    error = "The report is malformed.";
  } else if (s.unplugCountdown == 0 || !s.plugged) {
    if (s.unplugCountdown == 0) unplug();
    s.unplugCountdown = -1;
    error = kNotConnected;
  } else if ((fault && fault->kind == FaultKind::Refuse) || injectedFailure(s, kind, id)) {
    error = kRefused;
  } else {
    if (s.unplugCountdown > 0) --s.unplugCountdown;
    // What the host sends goes over the bus first; an answer after the gadget made it.
    size_t sent = kind == RequestKind::GetFeature ? 1 : length;
    if (s.config.simulatedClock) s.simulatedMicros += s.config.usb.of(sent);
    result = handleReport(s, kind, data, length, error);
    if (s.config.simulatedClock && kind == RequestKind::GetFeature && result > 0)
      s.simulatedMicros += s.config.usb.of(result) - s.config.usb.transferUs;
  }
  record(s, path, kind, data, length, result);
  return result;
}

}  // namespace gadget
