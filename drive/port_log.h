#pragma once
// The drive's log lines go to the port it works for. The layers below it
// (the connection, the decoder, the dump check) still write theirs to the
// log sink; while a thread works for a port, those reach the same port, in
// their place among the drive's own.

#include "core/log.h"
#include "core/port.h"

// A printf-style line (or lines) to the port, cut at 255 UTF-16 units as
// the log sink cuts them.
void portLogf(const Port& port, const char* format, ...) LORIKEET_PRINTF(2, 3);

// While it lives, the log sink's text from this thread goes to port; the
// sink before it comes back at its end. Scopes nest; port outlives its scope.
class PortLogScope {
 public:
  explicit PortLogScope(const Port& port);
  ~PortLogScope();
  PortLogScope(const PortLogScope&) = delete;
  PortLogScope& operator=(const PortLogScope&) = delete;

 private:
  const Port* outerPort;
  LogSink outerSink;
};

// The sink of a scope, also a trace tap: the text to this thread's port;
// a thread without a scope writes to standard error as the log does.
void logToThreadPort(const char* text);
