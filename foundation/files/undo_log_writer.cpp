#include "undo_log_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io_failure.h"
#include "io_result.h"
#include "platform_files.h"
#include "process_end.h"

namespace {

bool appendToLog(UndoLog& log, const std::string& bytes) {
    PlatformFailure failure;
    long put = platformWriteAt(log.fd, bytes.data(), bytes.size(), log.size, failure);
    if (put < 0) return failOnPlatform(log.name, failure), false;
    log.size += put;
    if (static_cast<std::size_t>(put) < bytes.size()) {
        failWith(log.name, 101, failure.error != 0 ? std::strerror(failure.error) : "the undo log was written short");
        return false;
    }
    return true;
}

bool sync(UndoLog& log) {
    PlatformFailure failure;
    if (platformSync(log.fd, failure)) return true;
    failOnPlatform(log.name, failure);
    return false;
}

// The process-end step of the run's log (finishUndoLogAtExit).
void finishAtExit(void* context) {
    UndoLog& log = *static_cast<UndoLog*>(context);
    if (!log.isOpen()) return;
    // Whatever fails now, the process is ending with its own status.
    std::uint16_t pending = ioResult;
    ioResult = 0;
    dropUndoBlock(log);
    finishUndoLog(log);
    ioResult = pending;
}

// The header, on the disk with the log's directory entry before any change.
void writeHeader(UndoLog& log, const UndoLogIdentity& identity) {
    if (!appendToLog(log, undoLogHeader(identity)) || !sync(log)) return;
    PlatformFailure failure;
    if (!platformSyncDirectoryOf(log.name.c_str(), failure)) failOnPlatform(log.name, failure);
}

}  // namespace

void noteFileToSync(LibrarySyncer& syncer, std::string_view file) {
    if (std::find(syncer.files.begin(), syncer.files.end(), file) == syncer.files.end()) {
        syncer.files.emplace_back(file);
    }
}

bool syncNotedFiles(LibrarySyncer& syncer) {
    // A flush reaches the file's data whichever descriptor asks for it.
    for (const std::string& file : syncer.files) {
        PlatformFailure failure;
        int fd = platformOpen(file.c_str(), false, failure);
        // A file gone since holds nothing of the run any more.
        if (fd < 0 && failure.error == ENOENT) continue;
        bool synced = fd >= 0 && platformSync(fd, failure);
        PlatformFailure ignored;
        if (fd >= 0) platformClose(fd, ignored);
        if (!synced) return failOnPlatform(file, failure), false;
    }
    return true;
}

void createUndoLog(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity) {
    log = UndoLog();
    log.name = fileName;
    PlatformFailure failure;
    log.fd = platformCreate(log.name.c_str(), failure);
    if (log.fd < 0) {
        if (failure.code == undoLogExists) {
            return failWith(log.name, undoLogExists, "the undo log exists already; give the run a new file");
        }
        return failOnPlatform(log.name, failure);
    }
    writeHeader(log, identity);
}

void restartUndoLog(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity) {
    resumeUndoLog(log, fileName, 0);
    if (ioResult == 0) writeHeader(log, identity);
}

void resumeUndoLog(UndoLog& log, std::string_view fileName, long long wholeBytes) {
    log = UndoLog();
    log.name = fileName;
    PlatformFailure failure;
    log.fd = platformOpenUndoLog(log.name.c_str(), true, failure);
    if (log.fd < 0) return failOnPlatform(log.name, failure);
    log.size = wholeBytes;
    if (!platformTruncate(log.fd, wholeBytes, failure)) failOnPlatform(log.name, failure);
}

void addUndoChange(UndoLog& log, std::string_view file, long long offset, const void* before,
                   const void* after, std::size_t size) {
    if (log.blockEntries > 0 && log.blockFile != file) writeUndoBlock(log);
    if (log.blockEntries == 0) {
        log.blockFile = file;
        log.block = undoBlockStart(file);
    }
    // The field up to the end of the longer text: the bytes past it are the
    // same before and after, and nothing of the run changes them.
    auto* old = static_cast<const std::uint8_t*>(before);
    auto* now = static_cast<const std::uint8_t*>(after);
    std::size_t logged = std::min<std::size_t>(size, 1 + std::max(old[0], now[0]));
    logged = std::max(logged, changedRange(old, now, size).to);
    appendUndoEntry(log.block, offset, old, now, logged);
    ++log.blockEntries;
}

void writeUndoBlock(UndoLog& log) {
    if (log.blockEntries == 0 || !log.isOpen()) return;
    log.block += undoBlockEnd(log.block, log.blockEntries);
    noteFileToSync(log.syncer, log.blockFile);
    if (appendToLog(log, log.block)) sync(log);
    dropUndoBlock(log);
}

void dropUndoBlock(UndoLog& log) {
    log.block.clear();
    log.blockFile.clear();
    log.blockEntries = 0;
}

void finishUndoLog(UndoLog& log) {
    // Finished here, the log needs no step at the end of the process, and
    // the run may let it go.
    cancelAtProcessEnd(EndStep::FinishUndoLog);
    if (!log.isOpen()) return;
    writeUndoBlock(log);
    if (ioResult == 0 && syncNotedFiles(log.syncer) && appendToLog(log, "finished\n")) sync(log);
    PlatformFailure failure;
    bool closed = platformClose(log.fd, failure);
    log.fd = -1;
    if (!closed && ioResult == 0) failOnPlatform(log.name, failure);
}

void finishUndoLogAtExit(UndoLog& log) {
    atProcessEnd(EndStep::FinishUndoLog, finishAtExit, &log);
}
