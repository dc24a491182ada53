#pragma once
// How a stop request reaches the command line on each system
// (cli/cli_signals_posix.cpp, cli/cli_signals_windows.cpp): the handlers
// raise the flags of cli/cli_interrupt.h and nothing else.

// Raises the interrupt flag and the engine's, as the first Ctrl+C does; safe
// in a signal handler.
void raiseInterruptFlags();

// Ctrl+C and the system's other stop requests raise the flags from now on; a
// second one ends the program at once.
void installStopHandlers();
// The system's own handling again.
void removeStopHandlers();
