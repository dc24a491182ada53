// The hidapi backend of the HID layer.

// Both hidapi's CMake package and its pkg-config files put the folder that
// holds hidapi.h on the include path.
#include <hidapi.h>

#include <mutex>
#include <string>

#include "core/text.h"
#include "hid/hid.h"

struct HidDevice {
  hid_device* handle = nullptr;
  std::string lastError;
};

namespace {

std::string openError;
std::once_flag initialised;

void ensureInit() {
  std::call_once(initialised, [] { hid_init(); });
}

// The system's text, cut at its first carriage return as the tool shows it.
std::string errorText(hid_device* handle) {
  std::string text = wideToUtf8(hid_error(handle));
  size_t cr = text.find('\r');
  if (cr != std::string::npos) text.resize(cr);
  return text;
}

HidEntry* enumerate(uint16_t vendorId, uint16_t productId) {
  ensureInit();
  hid_device_info* list = hid_enumerate(vendorId, productId);
  HidEntry* first = nullptr;
  HidEntry** tail = &first;
  for (hid_device_info* d = list; d; d = d->next) {
    auto* e = new HidEntry;
    e->path = d->path ? d->path : "";
    e->vendorId = d->vendor_id;
    e->productId = d->product_id;
    e->releaseNumber = d->release_number;
    e->serialNumber = wideToUtf8(d->serial_number);
    e->hasProductString = d->product_string != nullptr;
    e->productString = wideToUtf8(d->product_string);
    *tail = e;
    tail = &e->next;
  }
  hid_free_enumeration(list);
  return first;
}

void freeEnumeration(HidEntry* list) { deleteHidEntries(list); }

HidDevice* wrap(hid_device* handle) {
  if (!handle) {
    openError = errorText(nullptr);
    return nullptr;
  }
  auto* device = new HidDevice;
  device->handle = handle;
  return device;
}

HidDevice* openPath(const char* path) {
  ensureInit();
  return wrap(hid_open_path(path));
}

HidDevice* open(uint16_t vendorId, uint16_t productId) {
  ensureInit();
  return wrap(hid_open(vendorId, productId, nullptr));
}

void close(HidDevice* device) {
  if (!device) return;
  hid_close(device->handle);
  delete device;
}

int remember(HidDevice* device, int result) {
  if (result < 0) device->lastError = errorText(device->handle);
  return result;
}

int sendFeatureReport(HidDevice* device, const uint8_t* data, size_t length) {
  return remember(device, hid_send_feature_report(device->handle, data, length));
}

int getFeatureReport(HidDevice* device, uint8_t* data, size_t length) {
  return remember(device, hid_get_feature_report(device->handle, data, length));
}

int write(HidDevice* device, const uint8_t* data, size_t length) {
  return remember(device, hid_write(device->handle, data, length));
}

const char* error(HidDevice* device) {
  return device ? device->lastError.c_str() : openError.c_str();
}

const HidBackend backend = {enumerate, freeEnumeration, openPath, open, close,
                            sendFeatureReport, getFeatureReport, write, error};

}  // namespace

const HidBackend& systemHidBackend() { return backend; }
