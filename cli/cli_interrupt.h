#pragma once
// Ctrl+C and the system's other stop requests (SIGTERM; on Windows
// Ctrl+Break and closing the console) for the commands that run until
// stopped: the first one only raises a flag the work looks at, so a read
// keeps its saved sides and PC Load ejects; a second one ends the program at
// once.

#include <atomic>

// Installs the handlers and lowers the flag. An engine's own stop flag, when
// given, is raised with it (an Apply stops after the game under way).
void catchInterrupts(std::atomic<bool>* alsoRaise = nullptr);
// The system's handling again: Ctrl+C ends the program.
void releaseInterrupts();
// True once SIGINT or SIGTERM came (or requestInterrupt was called).
bool interrupted();
// Raises the flag from the program itself (the q key of PC Load).
void requestInterrupt();

// Output to a closed pipe must not end the program (SIGPIPE is ignored):
// a write that fails there is a stop request instead, as Ctrl+C is, and the
// program then exits 1.
void ignoreBrokenPipes();
// Standard output and error carry the bytes the program writes, UTF-8 and
// "\n" at line ends, on every system (only Windows needs telling: its
// console takes another code page and its C library writes "\r\n").
void prepareConsole();
// True once a write to standard output or standard error has failed; the
// first time it finds one it raises the flags as an interrupt does.
bool outputFailed();
