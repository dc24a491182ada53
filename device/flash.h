#pragma once
// The flash chip operations of the full command set.

#include <cstdint>

#include "core/progress_span.h"

constexpr uint32_t kSectorEraseLimitMs = 800;
constexpr uint32_t kBlockEraseLimitMs = 5000;
constexpr uint32_t kPageLimitMs = 50;

bool waitReady(uint32_t limitMs);
bool flashRead(uint8_t* destination, uint32_t address, int count);
bool sectorErase(uint32_t address);
bool blockErase(uint32_t address);
bool pageProgram(uint32_t address, const uint8_t* data);
bool pageWrite(uint32_t address, const uint8_t* data);
bool flashWrite(uint32_t address, const uint8_t* source, int count, const ProgressSpan* span);
