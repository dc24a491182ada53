// The virtual gadget seen through the HID layer's backend interface.

#include <string>

#include "gadget/gadget_state.h"
#include "hid/hid.h"

namespace gadget {
namespace {

// A handle of this backend. The HID layer only passes HidDevice pointers
// around; the hidapi backend defines HidDevice itself, so this one has a type
// of its own, or the program would hold two different HidDevice types (and
// whichever destructor the linker kept would free the other's handles).
struct VirtualDevice {
  std::string path;
  uint32_t generation = 0;  // of the gadget's plug-in this handle was opened on
  std::string lastError;
};

VirtualDevice* virtualDevice(HidDevice* device) { return reinterpret_cast<VirtualDevice*>(device); }
HidDevice* hidDevice(VirtualDevice* device) { return reinterpret_cast<HidDevice*>(device); }

std::string openError;

HidEntry* entryFor(const Identity& id) {
  auto* e = new HidEntry;
  e->path = id.path;
  e->vendorId = id.vendorId;
  e->productId = id.productId;
  e->releaseNumber = id.release;
  e->serialNumber = id.serial;
  e->hasProductString = id.hasProduct;
  e->productString = id.product;
  return e;
}

// Every device on the bus, the gadget first when it is plugged in.
std::vector<Identity> bus() {
  settleRestart(state());
  std::vector<Identity> all;
  if (state().plugged) all.push_back(state().config.identity);
  all.insert(all.end(), state().extra.begin(), state().extra.end());
  return all;
}

bool matches(const Identity& id, uint16_t vendorId, uint16_t productId) {
  return (vendorId == 0 || id.vendorId == vendorId) && (productId == 0 || id.productId == productId);
}

HidEntry* enumerate(uint16_t vendorId, uint16_t productId) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  HidEntry* first = nullptr;
  HidEntry** tail = &first;
  for (const Identity& id : bus()) {
    if (!matches(id, vendorId, productId)) continue;
    *tail = entryFor(id);
    tail = &(*tail)->next;
  }
  return first;
}

void freeEnumeration(HidEntry* list) { deleteHidEntries(list); }

HidDevice* openPath(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  for (const Identity& id : bus()) {
    if (id.path != path) continue;
    state().opens.push_back(id.path);
    if (id.path == state().config.identity.path) driveConnectionOpened(state());
    return hidDevice(new VirtualDevice{id.path, state().generation, {}});
  }
  openError = "The device is not connected.";
  return nullptr;
}

HidDevice* open(uint16_t vendorId, uint16_t productId) {
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  for (const Identity& id : bus())
    if (matches(id, vendorId, productId)) return openPath(id.path.c_str());
  openError = "The device is not connected.";
  return nullptr;
}

void close(HidDevice* handle) {
  VirtualDevice* device = virtualDevice(handle);
  if (!device) return;
  {
    std::lock_guard<std::recursive_mutex> lock(stateLock());
    state().closes.push_back(device->path);
  }
  delete device;
}

int request(HidDevice* handle, RequestKind kind, uint8_t* data, size_t length) {
  VirtualDevice* device = virtualDevice(handle);
  std::lock_guard<std::recursive_mutex> lock(stateLock());
  bool isGadget = device->path == state().config.identity.path;
  if (isGadget && device->generation != state().generation) {
    device->lastError = "The device is not connected.";
    return -1;
  }
  std::string error;
  int result = handleRequest(device->path, kind, data, length, error);
  if (result < 0) device->lastError = error;
  return result;
}

int sendFeatureReport(HidDevice* device, const uint8_t* data, size_t length) {
  std::vector<uint8_t> copy(data, data + length);
  return request(device, RequestKind::SendFeature, copy.data(), length);
}

int getFeatureReport(HidDevice* device, uint8_t* data, size_t length) {
  return request(device, RequestKind::GetFeature, data, length);
}

int write(HidDevice* device, const uint8_t* data, size_t length) {
  std::vector<uint8_t> copy(data, data + length);
  return request(device, RequestKind::Write, copy.data(), length);
}

const char* error(HidDevice* handle) {
  return handle ? virtualDevice(handle)->lastError.c_str() : openError.c_str();
}

const HidBackend backend = {enumerate, freeEnumeration, openPath, open, close,
                            sendFeatureReport, getFeatureReport, write, error};

}  // namespace

const HidBackend& hidBackend() { return backend; }

}  // namespace gadget
