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
// the log holds every change that can be on the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view undoLogMagic = "desctidy undo log 1";

// Codes of the undo log besides the platform's: an existing log a run may
// not take (finished, of another library or program: the DOS "file
// exists"), and a file that is not an undo log of a version known here
// (the DOS "invalid format").
inline constexpr std::uint16_t undoLogExists = 80;
inline constexpr std::uint16_t undoLogNotALog = 11;

// Which library a log belongs to, and which program wrote it.
struct UndoLogIdentity {
    std::string program;
    std::string directory;
    std::string dataPath;
};

// One changed field: its file as composed from the data path, the offset of
// its first byte (the length byte) and its bytes before and after, up to
// the end of the longer text (at most the whole field).
struct UndoChange {
    std::string file;
    long long offset = 0;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
};

struct UndoLogContents {
    UndoLogIdentity identity;
    std::vector<UndoChange> changes;  // in the order they were logged
    bool finished = false;
    // False for a log that ends inside its header: a kill cut its creation
    // short, before any change was made under it.
    bool headerWhole = false;
    // The bytes up to the end of the last whole block (or the header): what
    // follows is the torn tail of a killed write, with no change of it made.
    long long wholeBytes = 0;
};

// Reads a log whole. Fails (ioResult, with a note of what failed) with the
// platform's code when it cannot be read (2 when it does not exist) and
// with undoLogNotALog when it is not an undo log.
bool readUndoLog(std::string_view fileName, UndoLogContents& contents);

// The same, for a log that may not exist yet: `exists` false, and no
// failure, when there is no such file.
bool readUndoLogIfAny(std::string_view fileName, UndoLogContents& contents, bool& exists);

// Parses the bytes of a log; false when they are not one (`problem` says
// why). A tail that is not a whole block is left out of `contents`.
bool parseUndoLog(std::string_view bytes, UndoLogContents& contents, std::string& problem);

// The log a run writes to.
struct UndoLog {
    std::string name;
    int fd = -1;
    long long size = 0;
    // The block being gathered: its file, its lines and how many entries.
    std::string blockFile;
    std::string block;
    std::size_t blockEntries = 0;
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
// Appends the finished mark, flushes and closes.
void finishUndoLog(UndoLog& log);
// Makes every end of the process (exit, a stop with a code, the interrupt
// key) finish the log, dropping a block not yet written.
void finishUndoLogAtExit(UndoLog& log);

// What a field named by the log holds now, for a repair.
enum class FieldState {
    Done,           // its after bytes
    NotYetWritten,  // its before bytes
    Torn,           // after bytes up to a 4 KiB page boundary, before bytes from it
    ChangedSince,   // anything else: someone else changed it
};

FieldState classifyField(const UndoChange& change, const std::uint8_t* now);

// The bytes of a field that differ between `before` and `after`, as the
// range [from, to) of the field: a write of them changes the field. Empty
// (from == to) when they are equal.
struct ChangedRange {
    std::size_t from = 0;
    std::size_t to = 0;
};
ChangedRange changedRange(const void* before, const void* after, std::size_t size);

// A name with every byte outside "!" to "~", and "%", as %XX; and back.
std::string escapedName(std::string_view name);
bool unescapeName(std::string_view escaped, std::string& name);
