// The undo log's text, both ways, with no file of its own: the escaping of
// names and field bytes, the lines of a block, and the parsing of a header
// and of a block with every check a log must pass before any of it is
// used. Pure functions: the writer (undo_log_writer.h) and the reader
// (undo_log.h) do the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view undoLogMagic = "desctidy undo log 1";

// Codes of the undo log besides the platform's: an existing log a run may
// not take (finished, of another library or program, or naming what no run
// could have changed: the DOS "file exists"), and a file that is not an
// undo log of a version known here (the DOS "invalid format").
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

// A name with every byte outside "!" to "~", and "%", as %XX; and back.
std::string escapedName(std::string_view name);
bool unescapeName(std::string_view escaped, std::string& name);

// The log's header lines, from the magic line to the data path.
std::string undoLogHeader(const UndoLogIdentity& identity);
// "block NAME\n", the entry line of a changed field (its bytes up to the
// end of the longer text) and the line that ends a block of `entries`
// lines, with the checksum of the block's lines before it.
std::string undoBlockStart(std::string_view file);
void appendUndoEntry(std::string& block, long long offset, const std::uint8_t* before, const std::uint8_t* after,
                     std::size_t size);
std::string undoBlockEnd(std::string_view block, std::size_t entries);

// The bytes of a field that differ between `before` and `after`, as the
// range [from, to) of the field: a write of them changes the field. Empty
// (from == to) when they are equal.
struct ChangedRange {
    std::size_t from = 0;
    std::size_t to = 0;
};
ChangedRange changedRange(const void* before, const void* after, std::size_t size);

// What went wrong with a log, and at which of its lines (1 for the first).
struct UndoLogProblem {
    long line = 0;
    std::string what;
};

enum class HeaderRead {
    Whole,     // `length` bytes of header, `identity` filled
    CutShort,  // the log ends inside its header: a kill cut its creation short
    NeedMore,  // `text` ends inside a header line and is not the log's end
    NotALog,   // `problem` says why
};
// Reads the header at the start of `text`; `atEnd` when `text` runs to the
// end of the log.
HeaderRead parseUndoLogHeader(std::string_view text, bool atEnd, UndoLogIdentity& identity, std::size_t& length,
                              UndoLogProblem& problem);

enum class BlockRead {
    Whole,     // a block, `length` bytes, with its count and checksum right
    Finished,  // the finished mark, `length` bytes
    NeedMore,  // `text` ends before the block does and is not the log's end
    Torn,      // no whole block: `problem` says where (a torn tail, if last)
    Malformed, // whole as written (count and checksum right) but a line of
               // it is wrong: no run wrote it
};
// Reads the block (or the finished mark) at the start of `text`, whose
// first line is line `firstLine` of the log. A whole block's entries are in
// `changes`, each with the block's file; `lines` is its count of lines.
BlockRead parseUndoBlock(std::string_view text, bool atEnd, long firstLine, std::vector<UndoChange>& changes,
                         std::size_t& length, long& lines, UndoLogProblem& problem);

// The files a log may name, composed as a run composes them: each listing
// file named by the data path's fbases.dat, and extended.dat.
struct UndoLibraryShape {
    std::vector<std::string> listingFiles;  // sorted
    std::string extendedFile;
};

enum class LoggedFileKind { Listing, Extended };

// Where a logged field lies, once checked: its file's kind, record and the
// field's offset in the record.
struct LoggedField {
    LoggedFileKind kind = LoggedFileKind::Listing;
    std::uint64_t record = 0;
    std::size_t inRecord = 0;
    std::size_t recordSize = 0;
};

// True when the change names a file of `shape` and lies inside one text
// field of one of its records (a description of a listing record, a line of
// an extended record), at a record a run can reach; otherwise `why` says
// what is wrong.
bool checkUndoChange(const UndoLibraryShape& shape, const UndoChange& change, LoggedField& field,
                     std::string& why);

// What a field named by the log holds now, byte by byte against the bytes
// it held before the change and after it.
enum class FieldState {
    Done,           // its after bytes
    NotYetWritten,  // its before bytes
    Torn,           // some bytes before, some after, in any mix: a write of
                    // ours cut short, however its sectors reached the disk
    ChangedSince,   // a byte that is neither: someone else changed it
};

FieldState classifyField(const UndoChange& change, const std::uint8_t* now);
