#pragma once
// The reason for the game store's last failure, as hidapi keeps one per
// device: set where the failure happens (and written to the trace); callers
// decide what the user sees.

#include "core/log.h"

void setStoreError(const char* format, ...) LORIKEET_PRINTF(1, 2);
const char* storeError();
void resetStoreError();
