#pragma once
// The one module through which every HID call goes. Two backends stand behind
// it: the system's (hidapi on Linux and macOS, our own over SetupAPI and
// hid.dll on Windows; chosen when building) and the virtual gadget; nothing
// above this module knows which one runs.

#include <cstddef>
#include <cstdint>
#include <string>

struct HidEntry {
  std::string path;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t releaseNumber = 0;
  std::string serialNumber;   // UTF-8
  bool hasProductString = false;
  std::string productString;  // UTF-8
  HidEntry* next = nullptr;
};

// Deletes a list of entries made with new, as every backend makes them.
void deleteHidEntries(HidEntry* list);

struct HidDevice;  // owned by the backend that opened it

struct HidBackend {
  HidEntry* (*enumerate)(uint16_t vendorId, uint16_t productId);
  void (*freeEnumeration)(HidEntry* list);
  HidDevice* (*openPath)(const char* path);
  HidDevice* (*open)(uint16_t vendorId, uint16_t productId);
  void (*close)(HidDevice* device);
  int (*sendFeatureReport)(HidDevice* device, const uint8_t* data, size_t length);
  int (*getFeatureReport)(HidDevice* device, uint8_t* data, size_t length);
  int (*write)(HidDevice* device, const uint8_t* data, size_t length);
  // The text of the device's last failed request (UTF-8), or of the last
  // failed open when device is null.
  const char* (*error)(HidDevice* device);
};

// The backend that talks to real devices on this system.
const HidBackend& systemHidBackend();

// Null selects the system's backend.
void setHidBackend(const HidBackend* backend);
const HidBackend& currentHidBackend();

HidEntry* hidEnumerate(uint16_t vendorId, uint16_t productId);
void hidFreeEnumeration(HidEntry* list);
HidDevice* hidOpenPath(const char* path);
HidDevice* hidOpen(uint16_t vendorId, uint16_t productId);
void hidClose(HidDevice* device);
int hidSendFeatureReport(HidDevice* device, const uint8_t* data, size_t length);
int hidGetFeatureReport(HidDevice* device, uint8_t* data, size_t length);
int hidWrite(HidDevice* device, const uint8_t* data, size_t length);
const char* hidError(HidDevice* device);
