#include "hid/hid.h"

#include <atomic>

namespace {
std::atomic<const HidBackend*> backend{nullptr};
}

void deleteHidEntries(HidEntry* list) {
  while (list) {
    HidEntry* next = list->next;
    delete list;
    list = next;
  }
}

void setHidBackend(const HidBackend* b) { backend.store(b); }

const HidBackend& currentHidBackend() {
  const HidBackend* b = backend.load();
  return b ? *b : systemHidBackend();
}

HidEntry* hidEnumerate(uint16_t vendorId, uint16_t productId) {
  return currentHidBackend().enumerate(vendorId, productId);
}
void hidFreeEnumeration(HidEntry* list) { currentHidBackend().freeEnumeration(list); }
HidDevice* hidOpenPath(const char* path) { return currentHidBackend().openPath(path); }
HidDevice* hidOpen(uint16_t vendorId, uint16_t productId) {
  return currentHidBackend().open(vendorId, productId);
}
void hidClose(HidDevice* device) { currentHidBackend().close(device); }
int hidSendFeatureReport(HidDevice* device, const uint8_t* data, size_t length) {
  return currentHidBackend().sendFeatureReport(device, data, length);
}
int hidGetFeatureReport(HidDevice* device, uint8_t* data, size_t length) {
  return currentHidBackend().getFeatureReport(device, data, length);
}
int hidWrite(HidDevice* device, const uint8_t* data, size_t length) {
  return currentHidBackend().write(device, data, length);
}
const char* hidError(HidDevice* device) { return currentHidBackend().error(device); }
