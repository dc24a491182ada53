#include "core/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/text.h"

namespace {
// Set by a worker before it writes and cleared by it afterwards; atomic so the
// GUI thread may read it while a worker changes it.
std::atomic<LogSink> sink{nullptr};
std::atomic<LogSink> tap{nullptr};
std::atomic<bool> traceShown{true};
constexpr size_t kLogUnits = 255;
}  // namespace

void setLogSink(LogSink s) { sink.store(s); }
LogSink currentLogSink() { return sink.load(); }
void setTraceTap(LogSink t) { tap.store(t); }
void setTraceShown(bool shown) { traceShown.store(shown); }
void resetLog() {
  sink.store(nullptr);
  tap.store(nullptr);
  traceShown.store(true);
}

std::string formatText(const char* format, va_list args) {
  char buffer[2048];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

void logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = cutToUtf16Units(formatText(format, args), kLogUnits);
  va_end(args);
  if (LogSink s = sink.load()) {
    s(text.c_str());
  } else {
    fputs(text.c_str(), stderr);
  }
}

void trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = formatText(format, args);
  va_end(args);
  if (traceShown.load()) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
  }
  if (LogSink t = tap.load()) t(text.c_str());
}
