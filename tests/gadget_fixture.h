#pragma once
// A fresh virtual gadget behind the HID layer for every test, on the
// simulated clock, with helpers to read what the tool sent.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/connection.h"
#include "gadget/gadget.h"

class GadgetTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts over with a gadget of this configuration; the connection is closed.
  void startGadget(const gadget::Config& config);
  // dev_open with its trace swallowed.
  bool open();

  // The test's own connection, as a front-end owns one.
  ConnectionRef connection = std::make_shared<Connection>();
};

// From now on logMessage text is kept (until resetLog); the text kept so far.
void captureLog();
std::string& capturedLog();

// What a function wrote to the trace.
std::string traceOf(const std::function<void()>& action);

// The requests the gadget received, as "S 03 01 01 01 9F" (sent feature),
// "G 01/256" (fetched feature with its request length), "W 12/257" (output).
std::vector<std::string> requestLog();

// A gadget configuration with a chip of this identification.
gadget::Config configWithChip(uint8_t manufacturer, uint8_t type, uint8_t capacity);

std::string hexBytes(const uint8_t* data, size_t count);
