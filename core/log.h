#pragma once
// The tool's three channels of text: the trace (standard output), the message
// log (logMessage, to the current sink or the debugger output) and a page's
// log box (appendLog, in log_box.h, which needs Qt Widgets).

#include <cstdarg>
#include <string>

// Lets the compiler check a printf-style call's arguments against its format
// where it knows the attribute; elsewhere the call is simply not checked.
#if defined(__MINGW32__)
// The formatting is mingw-w64's own (C99: %zu), not the old system runtime's.
#define LORIKEET_PRINTF(formatAt, argsAt) __attribute__((__format__(__gnu_printf__, formatAt, argsAt)))
#elif defined(__GNUC__) || defined(__clang__)
#define LORIKEET_PRINTF(formatAt, argsAt) __attribute__((__format__(__printf__, formatAt, argsAt)))
#else
#define LORIKEET_PRINTF(formatAt, argsAt)
#endif

// A sink receives one UTF-8 text of at most 255 UTF-16 units.
using LogSink = void (*)(const char* text);

void setLogSink(LogSink sink);
LogSink currentLogSink();

// Formats into at most 255 UTF-16 units, cutting longer text, and hands the
// text to the sink, or to standard error (the debugger output) when none is set.
void logMessage(const char* format, ...) LORIKEET_PRINTF(1, 2);

// One line (or part of one) of the trace on standard output.
void trace(const char* format, ...) LORIKEET_PRINTF(1, 2);

// The text of a printf-style format and its arguments, at most 2,047 bytes.
std::string formatText(const char* format, va_list args);

// A second reader of the trace, for the few places where the user should see
// a trace line too; null (the default) for none.
void setTraceTap(LogSink tap);

// Whether the trace goes to standard output: the command line keeps that
// for its results (the tap still reads the trace).
void setTraceShown(bool shown);

// Clears the sink and the tap and shows the trace again; tests call it between cases.
void resetLog();
