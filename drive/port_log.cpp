/*
 * Sends formatted lines to a port, and lets a scope route log sink text through a thread-local
 * port pointer, saving the outer port and sink for its end.
 */
#include "drive/port_log.h"

#include <cstdarg>
#include <cstdio>

#include "core/text.h"

namespace {

constexpr size_t kLogUnits = 255;

// The port of the scope this thread is in: each worker has its own.
thread_local const Port* threadPort = nullptr;

}  // namespace

void portLogf(const Port& port, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = cutToUtf16Units(formatText(format, args), kLogUnits);
  va_end(args);
  portLog(port, text);
}

void logToThreadPort(const char* text) {
  if (threadPort) {
    portLog(*threadPort, text);
  } else {
    std::fputs(text, stderr);
  }
}

PortLogScope::PortLogScope(const Port& port) : outerPort(threadPort), outerSink(currentLogSink()) {
  threadPort = &port;
  setLogSink(logToThreadPort);
}

PortLogScope::~PortLogScope() {
  // Null again after the outermost scope, so logToThreadPort then falls back to standard error.
  threadPort = outerPort;
  setLogSink(outerSink);
}
