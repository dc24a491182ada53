/*
 * Keeps the latest failure text in one string; a pointer from storeError holds only until that
 * string next changes.
 */
#include "store/store_error.h"

#include <cstdarg>
#include <string>

#include "core/log.h"

namespace {
std::string lastError;
}

void setStoreError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  lastError = formatText(format, args);
  va_end(args);
  trace("%s\n", lastError.c_str());
}

const char* storeError() { return lastError.c_str(); }

void resetStoreError() { lastError.clear(); }
