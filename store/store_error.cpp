#include "store/store_error.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/log.h"

namespace {
std::string lastError;
}

void setStoreError(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lastError = text;
  trace("%s\n", text);
}

const char* storeError() { return lastError.c_str(); }

void resetStoreError() { lastError.clear(); }
