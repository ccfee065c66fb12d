// A file of fixed-size records, opened for reading and writing. Nothing is
// cached: every read and write goes to the platform at once, so a record
// written is in the file before the next operation. The layer keeps the byte
// position itself and reads and writes at it (pread, pwrite).
//
// On a library that other programs update at the same time, a record is
// rewritten only under a write lock of its byte range, from bytes read afresh
// under that lock (lockAndRead, writeAt, unlock). A lock is never held while
// anything may wait: the hooks (data_layer_hooks.h) tell the console to keep
// its frames back meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// A composed file name: a data path of up to 80 characters and a file's own
// name of up to 12, used whole.
constexpr std::size_t fileNameCapacity = 80 + 12;

// How a record file is opened: for reading and writing, as a run rewrites
// records, or for reading only, for a look that must never write.
enum class RecordAccess { ReadWrite, ReadOnly };

struct RecordFile {
    char name[fileNameCapacity + 1] = {};
    bool isOpen = false;
    std::uint16_t recordSize = 0;
    int fd = -1;
    long long bytePosition = 0;
    // The size last asked of the platform; -1 before the first end test.
    long long knownSize = -1;
    // The range lockAndRead locked; 0 bytes while none is held.
    long long lockedFrom = 0;
    long long lockedBytes = 0;

    void open(std::string_view fileName, std::uint16_t size,
              RecordAccess access = RecordAccess::ReadWrite);
    // True when the position is at or past the file's size. The size is asked
    // afresh only when the position reaches the size last seen, so records
    // appended meanwhile are still found.
    bool atEnd();
    std::uint32_t position();
    void read(void* record);
    void seek(std::uint32_t recordNumber);
    void write(const void* record);
    void close();

    // Locks the byte range of up to `maxRecords` records from the position
    // (only the record at the position when another program holds part of
    // the range), waiting up to 10 seconds for another program's lock with
    // the interrupt key still acted on; then reads those records afresh into
    // `records` and moves the position past the whole records read. Returns
    // how many were read, at least 1; 0 on a failure (33 when the record
    // stayed locked, 100 when less than one record is left), with no lock
    // held then.
    std::uint32_t lockAndRead(void* records, std::uint32_t maxRecords);
    // Writes one record at its record number; the position stays.
    void writeAt(std::uint32_t recordNumber, const void* record);
    // Gives up the lock of lockAndRead; the screen may be shown again.
    void unlock();
    // Writes `size` bytes at byte `byteOffset` of the file (the changed
    // bytes of one field); the position stays. Fewer bytes written: 101.
    void writeBytesAt(long long byteOffset, const void* bytes, std::size_t size);
};

// Takes a name up to its first NUL, at most fileNameCapacity characters.
void cutFileName(std::string_view fileName, char (&name)[fileNameCapacity + 1]);

// How long a record locked by another program is waited for.
inline constexpr int recordLockWaitSeconds = 10;
