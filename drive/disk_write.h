#pragma once
// "Write disk...": an image file written to a disk, side after side.

#include <string>

#include "core/progress_span.h"

// The worker of the "Write disk..." button.
int writeDiskThread();

// False when the file cannot be read or a side cannot be written (it cannot
// be converted, the write does not start, or the stream is refused before
// the side's last byte); true otherwise, also when the user stops at
// the next side's question. With verify, each side is read back after its write
// and its blocks compared with what was written; a side that differs ends
// the write (false).
bool writeImageFile(const std::string& path, int format, const ProgressSpan* progress,
                    bool verify = false);

// The Disk page's "Verify" check box, for the "Write disk..." worker.
void setVerifyAfterWrite(bool on);
bool verifyAfterWrite();

// Sends the write start and the stream in the write buffer, then filler
// until the disk ends. False when the disk refused the stream before
// dataEnd (the side's own data; -1 for the whole stream).
bool dev_writeStart(int length, const ProgressSpan* progress, int dataEnd = -1);

// The next side's question ("Turn the disk over to side B, then click OK.")
// with OK and Cancel; true on OK. step empty: the side's numbers are unknown.
bool askNextDisk(const std::string& step);

// Forgets the remembered open filter; tests call it.
void resetDiskWrite();
