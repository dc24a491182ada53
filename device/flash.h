#pragma once
// The flash chip operations of the full command set.

#include <cstdint>

#include "core/progress_span.h"
#include "device/connection.h"

constexpr uint32_t kSectorEraseLimitMs = 800;
constexpr uint32_t kBlockEraseLimitMs = 5000;
constexpr uint32_t kPageLimitMs = 50;

bool waitReady(Connection& connection, uint32_t limitMs);
bool flashRead(Connection& connection, uint8_t* destination, uint32_t address, int count);
bool sectorErase(Connection& connection, uint32_t address);
bool blockErase(Connection& connection, uint32_t address);
bool pageProgram(Connection& connection, uint32_t address, const uint8_t* data);
bool pageWrite(Connection& connection, uint32_t address, const uint8_t* data);
bool flashWrite(Connection& connection, uint32_t address, const uint8_t* source, int count, const ProgressSpan* span);
