// The undo log: for every field a run changes, the file, the field's byte
// offset and its bytes before and after, so that a killed run can be
// repaired and any run taken back (desctidy --undo). The format is a text
// file, documented in desctidy(1), UNDO LOG:
//
//   desctidy undo log 1                 the magic line, with the version
//   program desctidy                    the program that wrote it
//   directory /srv/bbs                  the working directory of the run
//   data-path files/                    the data path from desctidy.cfg
//   block files/GAMES.DIR               then blocks, one per group of changes:
//   13 %0D%0Aa_game A_Game                field offset, bytes before, after
//   end 1 1a2b3c4d                        entries, FNV-1a of the block's lines
//   finished                            the mark of a run that ended
//
// Names are escaped: every byte outside "!" to "~", and "%", as %XX. Field
// bytes likewise, with "_" for a space (and %5F for "_"), from the length
// byte to the end of the longer text: the bytes past it are the same before
// and after. A block reaches the file in one write and is flushed to the
// disk (fdatasync) before any of its changes is written to the library, so
// the log holds every change that can be on the disk; every library file
// the run wrote is flushed before the finished mark is written.
//
// The text both ways is undo_log_format.h, the writer undo_log_writer.h;
// this is the reader. A log is read block by block: an index of its whole
// blocks first, every block and entry checked on the way, then each block
// read again when it is walked, so a log of any size takes the memory of
// its largest block.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "undo_log_format.h"
#include "undo_log_writer.h"

// An open log, its header read.
struct UndoLogReader {
    std::string name;
    int fd = -1;
    long long size = 0;
    UndoLogIdentity identity;
    // False for a log that ends inside its header: a kill cut its creation
    // short, before any change was made under it.
    bool headerWhole = false;
    long long headerBytes = 0;
    // The bytes last read, from byte `bufferFrom` of the log; or the whole
    // log, for one parsed from memory.
    std::string buffer;
    long long bufferFrom = 0;
    std::string_view memory;
    bool inMemory = false;
    // A read of it failed (ioResult says how).
    bool failed = false;
};

// Opens a log and reads its header. Fails (ioResult, with a note of what
// failed) with the platform's code when it cannot be read (2 when it does
// not exist) and with undoLogNotALog when it is not an undo log. With
// `mayBeMissing`, a log that does not exist is no failure: `exists` false.
bool openUndoLog(std::string_view fileName, UndoLogReader& reader, bool mayBeMissing, bool& exists);
void closeUndoLog(UndoLogReader& reader);

// The whole blocks of a log, in the order written.
struct UndoBlockSpan {
    long long from = 0;
    long long to = 0;
    long firstLine = 0;
};

struct UndoLogIndex {
    std::vector<UndoBlockSpan> blocks;
    bool finished = false;
    // The bytes up to the end of the last whole block (or the header): what
    // follows is the torn tail of a killed write, with no change of it made.
    long long wholeBytes = 0;
    // Every file the blocks name, once each.
    std::vector<std::string> files;
};

// Indexes the log's blocks. A block cut short or damaged is the torn tail
// of the last write when nothing whole follows it; anything else that is
// not a whole block, and with `shape` any change that lies outside the
// texts of that library (checkUndoChange), refuses the whole log: false,
// ioResult undoLogExists and a note that names the first bad line.
bool indexUndoLog(UndoLogReader& reader, const UndoLibraryShape* shape, UndoLogIndex& index);

// The changes of one indexed block, in the order logged.
bool readUndoBlock(UndoLogReader& reader, const UndoBlockSpan& span, std::vector<UndoChange>& changes);

// A log read whole (desctidy-dump, the tests): every change of its whole
// blocks in the order logged.
struct UndoLogContents {
    UndoLogIdentity identity;
    std::vector<UndoChange> changes;
    bool finished = false;
    bool headerWhole = false;
    long long wholeBytes = 0;
};

// Reads a log whole, failing as openUndoLog and indexUndoLog (without a
// library's shape) fail.
bool readUndoLog(std::string_view fileName, UndoLogContents& contents);

// Parses the bytes of a log; false when they are not one or are damaged
// (`problem` says why and where). A torn tail is left out of `contents`.
bool parseUndoLog(std::string_view bytes, UndoLogContents& contents, std::string& problem);
