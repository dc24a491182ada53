#pragma once
// Sides named from their own disk information block, the same way in every
// message: "disk 1 side A".

#include <cstdint>
#include <string>

// info is a side's disk information block (its first block, from the block
// code on), at least kSideInfoBytes long; empty when it is not one.
constexpr int kSideInfoBytes = 23;
std::string sideName(const uint8_t* info, int length);

// What the user does before the side after this one: "Turn the disk over to
// side B" or "Insert disk 2, side A"; empty when info is no information block.
std::string nextSideStep(const uint8_t* info, int length);
