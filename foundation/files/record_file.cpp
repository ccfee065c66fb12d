#include "record_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "data_layer_hooks.h"
#include "io_failure.h"
#include "io_result.h"
#include "platform_files.h"

namespace {

constexpr std::uint16_t fileNotOpen = 103;
constexpr std::uint16_t shortRead = 100;
constexpr std::uint16_t shortWrite = 101;
constexpr std::uint16_t lockViolation = 33;  // the DOS "lock violation"
constexpr long lockRetryNanoseconds = 10'000'000;

bool failIfClosed(const RecordFile& file) {
    if (file.isOpen) return false;
    failWith(file.name, fileNotOpen, "the file is not open");
    return true;
}

// A read that found less than a whole record: where the file ends and what
// is left after its last whole record.
void failShortRead(const RecordFile& file, long long endsAt) {
    char reason[128];
    long long piece = endsAt % file.recordSize;
    if (piece > 0) {
        std::snprintf(reason, sizeof reason, "%lld bytes: %lld bytes after the last whole %u-byte record",
                      endsAt, piece, static_cast<unsigned>(file.recordSize));
    } else {
        std::snprintf(reason, sizeof reason, "%lld bytes: no %u-byte record left at record %lld", endsAt,
                      static_cast<unsigned>(file.recordSize), endsAt / file.recordSize);
    }
    failWith(file.name, shortRead, reason);
}

// The innermost block whose lock is held, each naming the one held before
// it: read by the stop path (the console's beforeStop, through the
// lockTaken hook), which gives them all up.
RecordBlock* innermostHeldBlock = nullptr;

// A stop from outside (SIGTSTP) is kept pending while any lock is held, so
// the process is never stopped holding one; it takes effect at the release
// of the last. Process-wide, as the signal mask it saves is.
sigset_t maskBeforeFirstLock;

void holdStopSignal() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &maskBeforeFirstLock);
}

void announceLockGivenUp() {
    if (dataLayerHooks().lockGivenUp != nullptr) dataLayerHooks().lockGivenUp();
}

// Takes the block off the held ones and unlocks its range; true when that
// succeeded (or nothing was locked). After the last, SIGTSTP may come again
// and the screen may be shown.
bool giveUpBlock(RecordBlock& block, PlatformFailure& failure) {
    if (block.lockedBytes == 0) return true;
    for (RecordBlock** link = &innermostHeldBlock; *link != nullptr; link = &(*link)->heldBefore) {
        if (*link == &block) {
            *link = block.heldBefore;
            break;
        }
    }
    block.heldBefore = nullptr;
    bool released = platformUnlock(block.file.fd, block.lockedFrom, block.lockedBytes, failure);
    block.lockedBytes = 0;
    if (innermostHeldBlock == nullptr) {
        sigprocmask(SIG_SETMASK, &maskBeforeFirstLock, nullptr);
        announceLockGivenUp();
    }
    return released;
}

// Before a stop: failures are not checked, the stop follows anyway and the
// process end releases the locks for good.
void giveUpEveryHeldBlock() {
    while (innermostHeldBlock != nullptr) {
        PlatformFailure ignored;
        giveUpBlock(*innermostHeldBlock, ignored);
    }
}

// The blocks of one file, before it is closed (closing would end their
// locks anyway).
void giveUpBlocksOf(const RecordFile& file) {
    for (RecordBlock* block = innermostHeldBlock; block != nullptr;) {
        RecordBlock* before = block->heldBefore;
        if (&block->file == &file) {
            PlatformFailure ignored;
            giveUpBlock(*block, ignored);
        }
        block = before;
    }
}

long long nanosecondsNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Takes a write lock of [from, from + bytes). When another program holds part
// of a range of several records, only the first record is locked; that one
// is waited for, with short sleeps in which the screen is shown and the
// interrupt key acted on, until it stays locked for the whole wait: 33.
bool waitForLock(RecordFile& file, long long from, long long& bytes) {
    long long deadline = 0;
    for (;;) {
        PlatformFailure failure;
        LockAttempt attempt = platformTryLock(file.fd, from, bytes, failure);
        if (attempt == LockAttempt::Locked) return true;
        if (attempt == LockAttempt::Failed) {
            failOnPlatform(file.name, failure);
            return false;
        }
        if (bytes > file.recordSize) {
            bytes = file.recordSize;
            continue;
        }
        if (deadline == 0) {
            deadline = nanosecondsNow() + recordLockWaitSeconds * 1'000'000'000LL;
        } else if (nanosecondsNow() >= deadline) {
            char reason[128];
            std::snprintf(reason, sizeof reason,
                          "record %lld stayed locked by another program for %d seconds",
                          from / file.recordSize, recordLockWaitSeconds);
            failWith(file.name, lockViolation, reason);
            return false;
        }
        // The screen up to date and the interrupt key acted on meanwhile.
        if (dataLayerHooks().whileWaitingForLock != nullptr) dataLayerHooks().whileWaitingForLock();
        timespec pause = {0, lockRetryNanoseconds};
        nanosleep(&pause, nullptr);
    }
}

// `count` bytes of the record that starts at byte `recordAt`, from its byte
// `offset`; short: 101.
void writeBytesAt(RecordFile& file, long long recordAt, std::size_t offset, const void* bytes,
                  std::size_t count) {
    PlatformFailure failure;
    long long at = recordAt + static_cast<long long>(offset);
    long put = platformWriteAt(file.fd, bytes, count, at, failure);
    if (put < 0) {
        failOnPlatform(file.name, failure);
    } else if (static_cast<std::size_t>(put) < count) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "%ld of %zu bytes of record %lld written%s%s", put, count,
                      recordAt / file.recordSize, failure.error != 0 ? ": " : "",
                      failure.error != 0 ? std::strerror(failure.error) : "");
        failWith(file.name, shortWrite, reason);
    } else {
        file.knownSize = std::max(file.knownSize, at + put);
    }
}

}  // namespace

void cutFileName(std::string_view fileName, char (&name)[fileNameCapacity + 1]) {
    std::size_t length = std::min<std::size_t>(fileName.find('\0'), fileName.size());
    length = std::min<std::size_t>(length, fileNameCapacity);
    std::copy_n(fileName.data(), length, name);
    name[length] = '\0';
}

void RecordFile::open(std::string_view fileName, std::uint16_t size, RecordAccess access) {
    announceBlockingCall();
    cutFileName(fileName, name);
    recordSize = size;
    bytePosition = 0;
    knownSize = -1;
    openedFor = access;
    PlatformFailure failure;
    fd = platformOpen(name, access == RecordAccess::ReadWrite, failure);
    if (fd < 0) return failOnPlatform(name, failure);
    isOpen = true;
}

bool RecordFile::atEnd() {
    if (failIfClosed(*this)) return false;
    if (bytePosition < knownSize) return false;
    PlatformFailure failure;
    long long size = platformSize(fd, failure);
    if (size < 0) return failOnPlatform(name, failure), false;
    knownSize = size;
    return bytePosition >= size;
}

std::uint32_t RecordFile::position() {
    if (failIfClosed(*this)) return 0;
    return static_cast<std::uint32_t>(bytePosition / recordSize);
}

namespace {

// After a read at `from` that found less than a whole record: when that is
// fewer bytes than the size last seen promised, the size is asked again,
// since another program may have shortened the file. True when the file
// now simply ends, at a whole record, no later than `from`; false with the
// failure stored otherwise (100 for a piece smaller than a record).
bool endsAtAWholeRecord(RecordFile& file, long long from, long got) {
    if (from + got >= file.knownSize) {
        failShortRead(file, from + got);
        return false;
    }
    PlatformFailure failure;
    long long size = platformSize(file.fd, failure);
    if (size < 0) return failOnPlatform(file.name, failure), false;
    file.knownSize = size;
    if (size <= from && size % file.recordSize == 0) return true;
    // The line names where the file ends now, which may be before the read.
    failShortRead(file, std::min(size, from + got));
    return false;
}

}  // namespace

bool RecordFile::read(void* record) {
    if (failIfClosed(*this)) return false;
    PlatformFailure failure;
    long long from = bytePosition;
    long got = platformReadAt(fd, record, recordSize, from, failure);
    if (got < 0) return failOnPlatform(name, failure), false;
    bytePosition += got;
    if (got < recordSize) {
        if (endsAtAWholeRecord(*this, from, got)) bytePosition = from;
        return false;
    }
    knownSize = std::max(knownSize, bytePosition);
    return true;
}

void RecordFile::seek(std::uint32_t recordNumber) {
    if (failIfClosed(*this)) return;
    // 64-bit offsets: files past 4 GiB are written back where they were read.
    bytePosition = static_cast<long long>(recordNumber) * recordSize;
}

RecordBlock::RecordBlock(RecordFile& blockFile, std::uint32_t first, void* buffer, std::uint32_t maxRecords)
    : file(blockFile), records(static_cast<std::uint8_t*>(buffer)), firstRecord(first) {
    if (failIfClosed(file)) return;
    long long from = static_cast<long long>(first) * file.recordSize;
    file.bytePosition = from;
    // No further than the size last seen (rounded up to a whole record, at
    // least one): atEnd looks again when the position gets there.
    long long wanted = std::max<std::uint32_t>(maxRecords, 1);
    if (file.knownSize > from) {
        wanted = std::min(wanted, (file.knownSize - from + file.recordSize - 1) / file.recordSize);
    }
    long long bytes = wanted * file.recordSize;
    if (file.openedFor == RecordAccess::ReadWrite) {
        if (!waitForLock(file, from, bytes)) return;
        if (innermostHeldBlock == nullptr) holdStopSignal();
        lockedFrom = from;
        lockedBytes = bytes;
        heldBefore = innermostHeldBlock;
        bool firstLock = heldBefore == nullptr;
        innermostHeldBlock = this;
        if (firstLock && dataLayerHooks().lockTaken != nullptr) dataLayerHooks().lockTaken(giveUpEveryHeldBlock);
    }

    PlatformFailure failure;
    long got = platformReadAt(file.fd, records, static_cast<std::size_t>(bytes), from, failure);
    long whole = got < 0 ? 0 : got / file.recordSize;
    if (got < 0 || whole == 0) {
        PlatformFailure ignored;
        giveUpBlock(*this, ignored);
        // A file shortened to a whole record before the block has ended:
        // no record, and no failure.
        if (got < 0) failOnPlatform(file.name, failure);
        else endsAtAWholeRecord(file, from, got);
        return;
    }
    file.bytePosition = from + whole * file.recordSize;
    // Fewer bytes than the size last seen promised: the size is asked
    // again at the next end test.
    file.knownSize = got < bytes ? from + got : std::max(file.knownSize, from + got);
    count = static_cast<std::uint32_t>(whole);
}

RecordBlock::~RecordBlock() {
    PlatformFailure ignored;
    giveUpBlock(*this, ignored);
}

void RecordBlock::write(std::uint32_t index) { writeBytes(index, 0, file.recordSize); }

void RecordBlock::writeBytes(std::uint32_t index, std::size_t offset, std::size_t length) {
    if (failIfClosed(file)) return;
    long long recordAt = static_cast<long long>(firstRecord + index) * file.recordSize;
    writeBytesAt(file, recordAt, offset, records + std::size_t{index} * file.recordSize + offset, length);
}

void RecordBlock::release() {
    if (failIfClosed(file)) return;
    PlatformFailure failure;
    if (!giveUpBlock(*this, failure)) failOnPlatform(file.name, failure);
}

void RecordFile::close() {
    giveUpBlocksOf(*this);
    announceBlockingCall();
    if (failIfClosed(*this)) return;
    isOpen = false;
    PlatformFailure failure;
    if (!platformClose(fd, failure)) failOnPlatform(name, failure);
    fd = -1;
}
