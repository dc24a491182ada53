#pragma once
// Where a test cuts an operation of this many requests: after every request
// where there are few, else after every one near both ends (where work is
// begun and finished) and a seeded sample between, about 90 in all. The
// environment's LORIKEET_CUT_CELLS sets that number for a denser run by hand.

#include <cstdint>
#include <vector>

std::vector<int> cutPoints(int requests, uint32_t seed);
