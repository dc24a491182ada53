#pragma once
// Every report the tool exchanges with the gadget and the small operations
// that wrap them, plus the flash operations of the basic command set.

#include <cstdint>

constexpr int kReportBufferSize = 513;
constexpr int kOutputReportLength = 257;

bool dev_spiRead(uint8_t* destination, int count, bool more);
bool dev_spiWrite(int count, const uint8_t* data, bool select, bool hold);
bool dev_spiCommand(const uint8_t* command, int count, int firstRead);
bool dev_spiClose();  // 04 00 00 00: ends a transfer left open
bool dev_spiPage(const uint8_t* record);  // 261 bytes
bool dev_erase(int sector, uint8_t opcode);
bool dev_ramUpload(const uint8_t* data, int count);
int dev_headerList(uint16_t* output);  // at least 512 entries; -1 when a request fails
bool dev_driveStart(bool write);
int dev_readChunk(uint8_t* destination);  // 254 bytes
bool dev_writeChunk(const uint8_t* data);  // 255 bytes
bool dev_setInserted(bool inserted);
int emuReadState();  // the state byte, or -1
bool dev_emuSend(const uint8_t* data);  // 256 bytes
bool dev_emuDirtyMap(uint8_t* destination);  // 32 bytes
bool dev_installFirmware();

// Puts the flash address after the opcode at record[1]: 3 bytes, or 4 on a
// 32 MB flash; returns the number of address bytes.
int putFlashAddress(uint8_t* record, uint32_t address);

bool oldSpi_readReg(uint8_t opcode, uint8_t* destination, int count);
bool oldSpi_writeEnable();
bool oldSpi_waitReady(uint32_t limitMs);
bool oldSpi_read(int count, uint8_t* destination, uint32_t address);
bool oldSpi_pageProgram(int count, uint32_t address, const uint8_t* data);
