// A file of fixed-size records, opened for reading and writing or for
// reading only. Nothing is cached: every read and write goes to the platform
// at once, so a record written is in the file before the next operation. The
// layer keeps the byte position itself and reads and writes at it (pread,
// pwrite).
//
// On a library that other programs update at the same time, records are
// rewritten only inside a RecordBlock: a write lock of their byte range,
// taken with the records read afresh under it and given up on every path.
// A lock is never held while anything may wait: the hooks
// (data_layer_hooks.h) tell the console to keep its frames back meanwhile.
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
    RecordAccess openedFor = RecordAccess::ReadWrite;

    void open(std::string_view fileName, std::uint16_t size,
              RecordAccess access = RecordAccess::ReadWrite);
    // True when the position is at or past the file's size. The size is asked
    // afresh only when the position reaches the size last seen, so records
    // appended meanwhile are still found.
    bool atEnd();
    std::uint32_t position();
    // Reads the record at the position and moves past it. False when none
    // was read: a file that another program shortened to a whole record at
    // or before the position has simply ended (no failure); a piece smaller
    // than a record is 100.
    bool read(void* record);
    void seek(std::uint32_t recordNumber);
    // Closes the file; a RecordBlock of it still held is given up first.
    void close();
};

// Takes a name up to its first NUL, at most fileNameCapacity characters.
void cutFileName(std::string_view fileName, char (&name)[fileNameCapacity + 1]);

// How long a record locked by another program is waited for.
inline constexpr int recordLockWaitSeconds = 10;

// A block of records read afresh from a record file, under a write lock of
// its byte range when the file is open for reading and writing (none when
// it is open for reading only: a look that never writes takes no lock).
//
// The lock is taken by the constructor and given up by release() (checked)
// or, on any other path, by the destructor; a stop that comes while it is
// held (runtimeErrorStop, the interrupt key) gives it up before it touches
// the terminal, through the lockTaken hook. Several blocks may be held at
// once (of different files or ranges); SIGTSTP is kept pending from the
// first lock taken to the last given up, so the process is never stopped
// holding one.
struct RecordBlock {
    // Locks the byte range of up to `maxRecords` records from record
    // `firstRecord` (only that one record when another program holds part of
    // the range), waiting up to recordLockWaitSeconds for another program's
    // lock with the interrupt key still acted on; then reads those records
    // afresh into `records` and moves the file's position past the whole
    // records read. count is then at least 1; it is 0 with no lock held
    // after a failure (33 when the record stayed locked, 100 when a piece
    // smaller than a record is left) and when the file, shortened by
    // another program, now ends at a whole record before the block: the
    // next end test then finds the end.
    RecordBlock(RecordFile& file, std::uint32_t firstRecord, void* records, std::uint32_t maxRecords);
    ~RecordBlock();
    RecordBlock(const RecordBlock&) = delete;
    RecordBlock& operator=(const RecordBlock&) = delete;

    // Writes record `index` of the block from the buffer, whole, at its
    // record number; the file's position stays.
    void write(std::uint32_t index);
    // Writes `length` bytes from byte `offset` of record `index` of the
    // buffer to the same bytes of the file: a field rewritten alone.
    void writeBytes(std::uint32_t index, std::size_t offset, std::size_t length);
    // Gives up the lock; a failure to do so stores its code.
    void release();

    RecordFile& file;
    std::uint8_t* records;
    std::uint32_t firstRecord;
    std::uint32_t count = 0;
    // The range locked; 0 bytes while none is held.
    long long lockedFrom = 0;
    long long lockedBytes = 0;
    // The block held before this one, while this one is held.
    RecordBlock* heldBefore = nullptr;
};
