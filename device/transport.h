#pragma once
// Every report the tool exchanges with the gadget and the small operations
// that wrap them, plus the flash operations of the basic command set.

#include <cstdint>

#include "device/connection.h"

constexpr int kOutputReportLength = 257;

bool dev_spiRead(Connection& connection, uint8_t* destination, int count, bool more);
bool dev_spiWrite(Connection& connection, int count, const uint8_t* data, bool select, bool hold);
bool dev_spiCommand(Connection& connection, const uint8_t* command, int count, int firstRead);
bool dev_spiClose(Connection& connection);  // 04 00 00 00: ends a transfer left open
bool dev_spiPage(Connection& connection, const uint8_t* record);  // 261 bytes
bool dev_erase(Connection& connection, int sector, uint8_t opcode);
bool dev_ramUpload(Connection& connection, const uint8_t* data, int count);
int dev_headerList(Connection& connection, uint16_t* output);  // at least 512 entries; -1 when a request fails
bool dev_driveStart(Connection& connection, bool write);
int dev_readChunk(Connection& connection, uint8_t* destination);  // 254 bytes
bool dev_writeChunk(Connection& connection, const uint8_t* data);  // 255 bytes
bool dev_setInserted(Connection& connection, bool inserted);
int emuReadState(Connection& connection);  // the state byte, or -1
bool dev_emuSend(Connection& connection, const uint8_t* data);  // 256 bytes
bool dev_emuDirtyMap(Connection& connection, uint8_t* destination);  // 32 bytes
bool dev_installFirmware(Connection& connection);

// Puts the flash address after the opcode at record[1]: 3 bytes, or 4 on a
// 32 MB flash; returns the number of address bytes.
int putFlashAddress(const Connection& connection, uint8_t* record, uint32_t address);

bool oldSpi_readReg(Connection& connection, uint8_t opcode, uint8_t* destination, int count);
bool oldSpi_writeEnable(Connection& connection);
bool oldSpi_waitReady(Connection& connection, uint32_t limitMs);
bool oldSpi_read(Connection& connection, int count, uint8_t* destination, uint32_t address);
bool oldSpi_pageProgram(Connection& connection, int count, uint32_t address, const uint8_t* data);
