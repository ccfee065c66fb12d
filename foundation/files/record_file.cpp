#include "record_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "data_layer_hooks.h"
#include "io_result.h"
#include "platform_files.h"

namespace {

constexpr std::uint16_t fileNotOpen = 103;
constexpr std::uint16_t shortRead = 100;
constexpr std::uint16_t shortWrite = 101;
constexpr std::uint16_t lockViolation = 33;  // the DOS "lock violation"
constexpr long lockRetryNanoseconds = 10'000'000;

void fail(const RecordFile& file, std::uint16_t code, std::string_view reason) {
    ioResult = code;
    noteFailure(file.name, reason);
}

void failOnPlatform(const RecordFile& file, const PlatformFailure& failure) {
    fail(file, failure.code, std::strerror(failure.error));
}

bool failIfClosed(const RecordFile& file) {
    if (file.isOpen) return false;
    ioResult = fileNotOpen;
    noteFailure(file.name, "the file is not open");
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
    fail(file, shortRead, reason);
}

// The record file whose lock is held, for a stop that comes meanwhile.
RecordFile* lockHolder = nullptr;

// A stop from outside (SIGTSTP) is kept pending while a lock is held, so the
// process is never stopped holding one; it takes effect at the release.
sigset_t maskBeforeLock;

void holdStopSignal(bool hold) {
    if (!hold) {
        sigprocmask(SIG_SETMASK, &maskBeforeLock, nullptr);
        return;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_BLOCK, &stop, &maskBeforeLock);
}

// Before a stop: its failure is not checked, the stop follows anyway and the
// process end releases the lock for good.
void giveUpHeldLock() {
    if (lockHolder == nullptr) return;
    PlatformFailure ignored;
    platformUnlock(lockHolder->fd, lockHolder->lockedFrom, lockHolder->lockedBytes, ignored);
    lockHolder->lockedBytes = 0;
    lockHolder = nullptr;
    holdStopSignal(false);
}

void announceLockGivenUp() {
    if (dataLayerHooks().lockGivenUp != nullptr) dataLayerHooks().lockGivenUp();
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
            failOnPlatform(file, failure);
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
            fail(file, lockViolation, reason);
            return false;
        }
        // The screen up to date and the interrupt key acted on meanwhile.
        if (dataLayerHooks().whileWaitingForLock != nullptr) dataLayerHooks().whileWaitingForLock();
        timespec pause = {0, lockRetryNanoseconds};
        nanosleep(&pause, nullptr);
    }
}

// One record at byte `at`; the bytes written, or -1.
long writeRecordAt(RecordFile& file, long long at, const void* record) {
    PlatformFailure failure;
    long put = platformWriteAt(file.fd, record, file.recordSize, at, failure);
    if (put < 0) {
        failOnPlatform(file, failure);
    } else if (put < file.recordSize) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "%ld of %u bytes of record %lld written%s%s", put,
                      static_cast<unsigned>(file.recordSize), at / file.recordSize,
                      failure.error != 0 ? ": " : "", failure.error != 0 ? std::strerror(failure.error) : "");
        fail(file, shortWrite, reason);
    } else {
        file.knownSize = std::max(file.knownSize, at + put);
    }
    return put;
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
    lockedBytes = 0;
    PlatformFailure failure;
    fd = platformOpen(name, access == RecordAccess::ReadWrite, failure);
    if (fd < 0) return failOnPlatform(*this, failure);
    isOpen = true;
}

bool RecordFile::atEnd() {
    if (failIfClosed(*this)) return false;
    if (bytePosition < knownSize) return false;
    PlatformFailure failure;
    long long size = platformSize(fd, failure);
    if (size < 0) return failOnPlatform(*this, failure), false;
    knownSize = size;
    return bytePosition >= size;
}

std::uint32_t RecordFile::position() {
    if (failIfClosed(*this)) return 0;
    return static_cast<std::uint32_t>(bytePosition / recordSize);
}

void RecordFile::read(void* record) {
    if (failIfClosed(*this)) return;
    PlatformFailure failure;
    long got = platformReadAt(fd, record, recordSize, bytePosition, failure);
    if (got < 0) return failOnPlatform(*this, failure);
    bytePosition += got;
    if (got < recordSize) return failShortRead(*this, bytePosition);
    knownSize = std::max(knownSize, bytePosition);
}

void RecordFile::seek(std::uint32_t recordNumber) {
    if (failIfClosed(*this)) return;
    // 64-bit offsets: files past 4 GiB are written back where they were read.
    bytePosition = static_cast<long long>(recordNumber) * recordSize;
}

void RecordFile::write(const void* record) {
    if (failIfClosed(*this)) return;
    long put = writeRecordAt(*this, bytePosition, record);
    if (put > 0) bytePosition += put;
}

void RecordFile::writeAt(std::uint32_t recordNumber, const void* record) {
    if (failIfClosed(*this)) return;
    writeRecordAt(*this, static_cast<long long>(recordNumber) * recordSize, record);
}

std::uint32_t RecordFile::lockAndRead(void* records, std::uint32_t maxRecords) {
    if (failIfClosed(*this)) return 0;
    // No further than the size last seen (rounded up to a whole record, at
    // least one): atEnd looks again when the position gets there.
    long long count = std::max<std::uint32_t>(maxRecords, 1);
    if (knownSize > bytePosition) {
        count = std::min(count, (knownSize - bytePosition + recordSize - 1) / recordSize);
    }
    long long bytes = count * recordSize;
    if (!waitForLock(*this, bytePosition, bytes)) return 0;
    holdStopSignal(true);
    lockedFrom = bytePosition;
    lockedBytes = bytes;
    lockHolder = this;
    if (dataLayerHooks().lockTaken != nullptr) dataLayerHooks().lockTaken(giveUpHeldLock);

    PlatformFailure failure;
    long got = platformReadAt(fd, records, static_cast<std::size_t>(bytes), bytePosition, failure);
    long whole = got < 0 ? 0 : got / recordSize;
    if (got < 0 || whole == 0) {
        giveUpHeldLock();
        announceLockGivenUp();
        if (got < 0) failOnPlatform(*this, failure);
        else failShortRead(*this, bytePosition + got);
        return 0;
    }
    bytePosition += whole * recordSize;
    knownSize = std::max(knownSize, lockedFrom + got);
    return static_cast<std::uint32_t>(whole);
}

void RecordFile::unlock() {
    if (failIfClosed(*this)) return;
    bool held = lockHolder == this;
    if (held) lockHolder = nullptr;
    PlatformFailure failure;
    bool released = lockedBytes == 0 || platformUnlock(fd, lockedFrom, lockedBytes, failure);
    lockedBytes = 0;
    if (held) holdStopSignal(false);
    announceLockGivenUp();
    if (!released) failOnPlatform(*this, failure);
}

void RecordFile::close() {
    // A lock still held goes first (closing would end it anyway), so that
    // the screen may be shown.
    if (lockHolder == this) {
        giveUpHeldLock();
        announceLockGivenUp();
    }
    announceBlockingCall();
    if (failIfClosed(*this)) return;
    isOpen = false;
    lockedBytes = 0;
    PlatformFailure failure;
    if (!platformClose(fd, failure)) failOnPlatform(*this, failure);
    fd = -1;
}

void RecordFile::writeBytesAt(long long byteOffset, const void* bytes, std::size_t size) {
    if (failIfClosed(*this)) return;
    PlatformFailure failure;
    long put = platformWriteAt(fd, bytes, size, byteOffset, failure);
    if (put < 0) return failOnPlatform(*this, failure);
    if (static_cast<std::size_t>(put) < size) {
        char reason[128];
        std::snprintf(reason, sizeof reason, "%ld of %zu changed bytes of record %lld written%s%s", put, size,
                      byteOffset / recordSize, failure.error != 0 ? ": " : "",
                      failure.error != 0 ? std::strerror(failure.error) : "");
        return fail(*this, shortWrite, reason);
    }
    knownSize = std::max(knownSize, byteOffset + put);
}
