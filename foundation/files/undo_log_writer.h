// The writer of the undo log, with its flushes: a block reaches the log in
// one write and is flushed before any of its changes is written to the
// library; every library file the log names is flushed (the syncer) before
// the finished mark is written and flushed, so a finished log on the disk
// means every change of it is on the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "undo_log_format.h"

// The library files a logged run may have written: each is flushed to the
// disk before the log is marked finished.
struct LibrarySyncer {
    std::vector<std::string> files;
};

// Notes a file (once).
void noteFileToSync(LibrarySyncer& syncer, std::string_view file);
// Flushes every file noted (fdatasync); false with ioResult set on a failure.
bool syncNotedFiles(LibrarySyncer& syncer);

// The log a run writes to.
struct UndoLog {
    std::string name;
    int fd = -1;
    long long size = 0;
    // The block being gathered: its file, its lines and how many entries.
    std::string blockFile;
    std::string block;
    std::size_t blockEntries = 0;
    LibrarySyncer syncer;
    bool isOpen() const { return fd >= 0; }
};

// Creates the log as a new file with its header; refuses a name that
// exists (80).
void createUndoLog(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity);
// Opens an unfinished log to append to, cutting off its torn tail.
void resumeUndoLog(UndoLog& log, std::string_view fileName, long long wholeBytes);
// Writes the header of a log whose creation a kill cut short afresh.
void restartUndoLog(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity);
// Adds a changed field to the block being gathered; a change of another
// file starts a new block (the one gathered is written first).
void addUndoChange(UndoLog& log, std::string_view file, long long offset, const void* before,
                   const void* after, std::size_t size);
// Writes the gathered block in one write and flushes it to the disk; does
// nothing when no change was gathered.
void writeUndoBlock(UndoLog& log);
// Drops the gathered block: none of its changes was written.
void dropUndoBlock(UndoLog& log);
// Flushes every library file the log names, then appends the finished
// mark, flushes and closes; the log's process-end step is cancelled, so the
// run may let the log go.
void finishUndoLog(UndoLog& log);
// Makes every end of the process (exit, a stop with a code, the interrupt
// key) finish the log, dropping a block not yet written: the log's step of
// process_end. The log must live until finishUndoLog or the process end.
void finishUndoLogAtExit(UndoLog& log);
