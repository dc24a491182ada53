#pragma once
// Carrying the Flash tab's list out on the gadget, and filling the list from
// the gadget's directory. Both show what they do through the port they are
// given.

#include "core/port.h"
#include "library/library_list.h"

// Fills the empty list from a fresh directory scan and shows how full the
// flash is; a failed scan leaves the list empty, the library full and the bar
// red. The eraser must be stopped. False when the scan failed (the reason in
// storeError()).
bool loadLibraryList(Library& library, const Port& port);

// The Apply worker: deletes the removed games (the most recently removed
// first), writes the new files in list order until one fails or a stop is
// asked for, reloads the list, rebuilds the menu from it in list order and
// restarts the eraser. A reload that fails leaves the menu as it is and its
// note on the PC (the next connection writes it) and ends the Apply with a
// box that says so: a menu built from a list that could not be read would
// list no games. The stop request (the library's, or the port's) is
// read between games and never lowered here, so one made during the
// eraser's stop or the deletions counts: whoever starts an Apply lowers the
// library's first. An Apply that stops before the last new game says at
// which game and why, and names the games it did not write; they stay on the
// list, to be written by the next Apply. Busy is told at the start, when the
// writes start and end (the library's busy flag says which) and at the end.
// Returns 0.
int applyLibrary(Library& library, const Port& port);
