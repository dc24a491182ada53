#pragma once
// Ctrl+C and SIGTERM for the commands that run until stopped: the first one
// only raises a flag the work looks at, so a read keeps its saved sides and
// PC Load ejects; a second one ends the program at once.

// Installs the handlers and lowers the flag.
void catchInterrupts();
// True once SIGINT or SIGTERM came (or requestInterrupt was called).
bool interrupted();
// Raises the flag from the program itself (the q key of PC Load).
void requestInterrupt();
