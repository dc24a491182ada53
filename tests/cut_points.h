#pragma once
// Where a test cuts an operation of this many requests: after every request
// where there are few, else after every one near both ends (where work is
// begun and finished) and a seeded sample between, about 90 in all unless
// the test asks for fewer. The environment's LORIKEET_CUT_CELLS sets that
// number for a denser run by hand.

#include <cstdint>
#include <functional>
#include <vector>

// budget: the cells wanted where an operation has more requests than that (a
// long one whose every run is slow takes fewer, at the cost of its middle).
std::vector<int> cutPoints(int requests, uint32_t seed, int budget = 90);

// How an operation is cut off: the gadget pulled out, the program ending,
// one request refused (the gadget answers that it failed, as a USB error or a
// busy gadget does, and answers the next one again), or as many requests in
// a row refused as the program tries one (a gadget busy for longer than the
// retries wait, so the first request refused is never answered).
enum class Cut { Unplug, Kill, Refuse, Busy };
const char* cutName(Cut cut);  // "Unplugged", "ProgramEnded", "Refused", "Busy"

// Arms a cut after request k of the virtual gadget (Refuse and Busy: the
// refusals start with the request after it). A program that ends is
// heard no more: every later request fails, and atEnd runs at that moment to
// keep what the program had left on the PC by then. seen counts the
// requests (with Kill).
void armCut(Cut cut, int k, int& seen, std::function<void()> atEnd);
// The gadget answers again (an unplug stays until it is plugged in).
void disarmCut();
