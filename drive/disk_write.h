#pragma once
// "Write disk...": an image file written to a disk, side after side.

#include <string>

#include "core/port.h"
#include "disk/side.h"
#include "drive/disk_read.h"

// The worker of the "Write disk..." button: the open dialog, then the
// write; verify as the page's "Verify" check box says.
void writeDiskThread(Connection& connection, const Port& port, DiskDialogFilters& filters, bool verify);

// False when the file cannot be read or a side cannot be written (it cannot
// be converted, the write does not start, or the stream is refused before
// the side's last byte); true otherwise, also when the user stops at
// the next side's question. With verify, each side is read back after its write
// and its blocks compared with what was written; a side that differs ends
// the write (false). kFormatFromContents tells FDS and Game Doctor files
// apart by their contents. Its log, progress, block map and questions go to port.
// The sides written whole go to tally when given.
struct WriteTally;
bool writeImageFile(Connection& connection, const std::string& path, ImageFormat format, const Port& port,
                    bool verify = false, WriteTally* tally = nullptr);

// Sends the write start and the stream in the write buffer, then filler
// until the disk ends. False when the disk refused the stream before
// dataEnd (the side's own data; -1 for the whole stream).
bool dev_writeStart(Connection& connection, int length, const Port& port, int dataEnd = -1);

// The next side's question ("Turn the disk over to side B, then click OK.")
// with OK and Cancel; true on OK. step empty: the side's numbers are unknown.
bool askNextDisk(const Port& port, const std::string& step);
