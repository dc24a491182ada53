#pragma once
// What running lorikeet-cli from a test needs of the system: a Ctrl+C of its
// own kind (tests/cli_run_posix.cpp, tests/cli_run_windows.cpp).

class QProcess;

// Called before the process starts: on Windows it gets a console group of
// its own, so its Ctrl+Break reaches it alone.
void prepareCliStart(QProcess& process);
// Interrupts the running process as Ctrl+C at its terminal would.
void interruptCli(QProcess& process);
