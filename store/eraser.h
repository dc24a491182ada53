#pragma once
// The background eraser: while the Flash tab is idle it erases free flash,
// whole free 64 KB blocks first, then the free sectors outside them, so that
// writing a game later need not wait for erases. It makes one pass.

#include "device/connection.h"

// Starts a pass when none is held, the game table is valid and the erased
// map's key is open. The pass holds the connection until it ends.
void startEraser(const ConnectionRef& connection);
// Asks the pass to stop and waits for it: the erase under way and its wait
// (at most the chip's 5,000 ms block-erase limit) finish first; the stop flag
// is read between erases. Every other flash operation stops the eraser first.
void stopEraser();

// A pass is running (false once it has ended on its own or was stopped).
bool eraserRunning();
// The stop flag: set by stopEraser, or by the pass itself when an erase fails.
bool eraserStopRequested();

// Stops a pass and forgets the stop flag; tests call it.
void resetEraser();
