#pragma once
// The firmware update: the image the tool carries is written into the
// gadget's flash with the basic command set (which every firmware answers),
// installed, and the flash it displaced is put back once the gadget is back
// with the tool's firmware; a library in an older layout is converted.

#include <cstdint>
#include <functional>
#include <string>

constexpr uint32_t kFirmwareAddress = 0xFFF0000;
constexpr int kFirmwareBackupSize = 8192;
constexpr int kReconnectTries = 20;
constexpr uint32_t kReconnectPauseMs = 300;
constexpr uint32_t kFailureShownMs = 1500;

// The image built into the program, opaque to the tool.
const uint8_t* firmwareImage();
int firmwareImageSize();

// What to ask before updating from this firmware version; null when the
// update needs no question (or none is due: version 0 or the tool's own).
const char* firmwareQuestion(uint8_t version);

// Erases and programs the image at kFirmwareAddress with the basic command
// set; true when every byte was programmed.
bool oldSpi_writeFirmware(const uint8_t* image, int size);

// How the worker reaches the progress box; both are called on the worker's
// thread and must hand their work to the box's own thread.
struct FirmwareBoxLink {
  std::function<void(const std::string& text)> setText;
  std::function<void(int result)> close;
};

// The worker: every step of the update, then the box closed with the
// result (1 success, 0 failure), which it also returns.
int firmwareUpdateThread(const FirmwareBoxLink& box);
