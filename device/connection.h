#pragma once
// The tool's one link to the gadget: finding, opening and identifying it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hid/hid.h"

struct Port;

constexpr uint16_t kGadgetVendorId = 0x16D0;
constexpr uint16_t kGadgetProductId = 0x0AAA;
constexpr const char* kGadgetProduct = "Lorikeet";
constexpr uint8_t kToolFirmwareVersion = 0x80;
constexpr int kReportBufferSize = 513;

struct DeviceInfo {
  HidDevice* hidDevice = nullptr;  // null: no connection
  int32_t flashSize = 0;           // bytes; 0 when the flash is not usable
  int32_t capacitySectors = 0;     // 4 KB sectors the game store may use
  uint8_t firmwareVersion = 0;
  uint8_t layoutVersion = 0;
  uint8_t pcbVersion = 0;
  uint32_t flashId = 0;  // the chip's identification as the gadget reads it
  bool fourByteAddress = false;
  bool pageErasable = false;
  std::string serialNumber;  // UTF-8, at most 31 UTF-16 units
  // First sector the game store may use: 0 on page-erasable flash, else 32
  // (the first 128 KB are reserved). Kept here until the sector map owns it.
  int32_t firstUsable = 32;
};

// One gadget as the tool talks to it: what dev_open learnt and the buffer
// every report goes through. The front-end owns it and hands it to the
// engines; a worker thread holds it through a ConnectionRef, so that it
// outlives the page that started the work. One user at a time.
struct Connection {
  DeviceInfo info;
  // One buffer for every exchange; bytes past a request's payload keep what
  // an earlier exchange left, which the gadget ignores.
  uint8_t report[kReportBufferSize] = {};
  // Why the last open failed, for the front-end's message; the front-end
  // may read it on another thread than the one that opened.
  mutable std::mutex openErrorLock;
  std::string openError;

  // Two copies would close one gadget twice.
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
};
using ConnectionRef = std::shared_ptr<Connection>;

// Tells port the window's title: "Lorikeet (%dM)" with the flash's size,
// or "Lorikeet (not connected)". Told on the thread that opens.
bool dev_open(Connection& connection, const Port& port);
// Opens only the gadget with this serial number (any, when empty): after a
// firmware update the one that was updated, never another one plugged in.
bool dev_openSerial(Connection& connection, const std::string& serial, const Port& port);
// Why the last dev_open failed: "Device not found.", or that another
// program holds the gadget.
std::string dev_openError(const Connection& connection);
void dev_close(Connection& connection);
bool oldSpi_init(Connection& connection, uint32_t identification);

// The program's end: closes the connection once nothing but the caller
// holds it, waiting up to limit for workers that have ended to let it go
// (a worker signals its end a moment before its last reference goes).
// False, and the gadget left open, when a worker still holds it then: one
// that did not end may still be using the gadget.
bool closeWhenUnheld(const ConnectionRef& connection, std::chrono::milliseconds limit);

// Closes the connection and forgets what it learnt; tests call it.
void resetConnection(Connection& connection);
