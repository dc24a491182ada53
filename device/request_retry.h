#pragma once
// A request the gadget refused (it answered, but that one report failed: a
// USB error, a gadget busy for a moment) is worth repeating where repeating
// it changes nothing: a read of the flash, a poll of the adapter's state, a
// page written again with the same bytes. Three tries 20 ms apart ride out a
// glitch on the bus or a busy moment; a gadget that fails three in a row is
// gone or stuck, and waiting longer would only keep the user from hearing it.

#include <cstdint>

#include "core/clock.h"

constexpr int kRequestTries = 3;
constexpr uint32_t kRequestRetryMs = 20;

// True as soon as request() is; false when every try failed.
template <typename Request>
bool retried(Request&& request) {
  for (int attempt = 1;; ++attempt) {
    if (request()) return true;
    if (attempt == kRequestTries) return false;
    sleepMs(kRequestRetryMs);
  }
}
