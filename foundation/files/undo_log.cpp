#include "undo_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io_failure.h"
#include "io_result.h"
#include "platform_files.h"

namespace {

// The first read of a log, and of a block: most blocks of a run fit.
constexpr std::size_t firstReadBytes = 64 * 1024;
// A run's block of 8192 records, each text at its longest and every byte
// escaped, takes some 11 MB: a longer one is no block a run wrote, and is
// never read whole.
constexpr std::size_t maxBlockBytes = 64 * 1024 * 1024;

void refuse(const UndoLogReader& reader, const UndoLogProblem& problem) {
    failWith(reader.name, undoLogExists,
             "line " + std::to_string(problem.line) + ": " + problem.what + "; the log is refused and nothing written");
}

// The log's bytes from `at`, at least `want` of them where the log has
// them; `atEnd` when they run to its end. Empty with ioResult set when the
// log cannot be read.
std::string_view bytesFrom(UndoLogReader& reader, long long at, std::size_t want, bool& atEnd) {
    if (reader.inMemory) {
        std::string_view rest = reader.memory.substr(static_cast<std::size_t>(at));
        atEnd = true;
        return rest;
    }
    long long bufferEnd = reader.bufferFrom + static_cast<long long>(reader.buffer.size());
    bool covered = at >= reader.bufferFrom && at <= bufferEnd &&
                   (bufferEnd - at >= static_cast<long long>(want) || bufferEnd == reader.size);
    if (!covered) {
        auto size = static_cast<std::size_t>(std::min<long long>(reader.size - at, std::max(want, firstReadBytes)));
        reader.buffer.resize(size);
        reader.bufferFrom = at;
        PlatformFailure failure;
        long got = platformReadAt(reader.fd, reader.buffer.data(), size, at, failure);
        if (got < 0) {
            reader.buffer.clear();
            reader.failed = true;
            failOnPlatform(reader.name, failure);
            atEnd = true;
            return {};
        }
        // A log shortened meanwhile ends where the read ended.
        reader.buffer.resize(static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < size) reader.size = at + got;
        bufferEnd = at + got;
    }
    atEnd = bufferEnd == reader.size;
    return std::string_view(reader.buffer).substr(static_cast<std::size_t>(at - reader.bufferFrom));
}

// Parses the block at `at`, reading on until it is whole, torn or the
// log's end is reached.
BlockRead blockAt(UndoLogReader& reader, long long at, long firstLine, std::vector<UndoChange>& changes,
                  std::size_t& length, long& lines, UndoLogProblem& problem) {
    std::size_t want = firstReadBytes;
    for (;;) {
        bool atEnd = false;
        std::string_view text = bytesFrom(reader, at, want, atEnd);
        if (reader.failed) return BlockRead::Torn;
        BlockRead read = parseUndoBlock(text, atEnd, firstLine, changes, length, lines, problem);
        if (read != BlockRead::NeedMore) return read;
        if (text.size() >= maxBlockBytes) {
            problem = {firstLine, "a block longer than any run writes"};
            return BlockRead::Torn;
        }
        want = text.size() * 2;
    }
}

// Whether a whole block (or a block whole as written but wrong) or the
// finished mark follows the line at `at`: then a block that failed there
// is no torn tail. One pass: a whole block starts at the last "block" line
// before its end line, so each stretch up to an end line is parsed once.
bool wholeBlockAfter(UndoLogReader& reader, long long at, long line) {
    long long candidate = -1;
    long candidateLine = 0;
    bool first = true;
    for (;;) {
        bool atEnd = false;
        std::string_view text = bytesFrom(reader, at, firstReadBytes, atEnd);
        if (reader.failed || text.empty()) return false;
        std::size_t newline = text.find('\n');
        if (newline == std::string_view::npos && atEnd) return false;
        std::string_view start = text.substr(0, std::min<std::size_t>(newline, 9));
        if (!first) {
            if (start == "finished" && newline == 8) return true;
            if (start.starts_with("block ")) {
                candidate = at;
                candidateLine = line;
            } else if (start.starts_with("end ") && candidate >= 0) {
                std::vector<UndoChange> ignored;
                std::size_t length = 0;
                long lines = 0;
                UndoLogProblem problem;
                if (blockAt(reader, candidate, candidateLine, ignored, length, lines, problem) != BlockRead::Torn) {
                    return !reader.failed;
                }
                candidate = -1;
                continue;  // `text` may have been read over
            }
        }
        first = false;
        if (newline == std::string_view::npos) {
            at += static_cast<long long>(text.size());  // a line longer than a read
            continue;
        }
        at += static_cast<long long>(newline) + 1;
        ++line;
    }
}

// The index of the log's blocks; false with `problem` when the log is
// refused, or with ioResult set when it could not be read.
bool indexBlocks(UndoLogReader& reader, const UndoLibraryShape* shape, UndoLogIndex& index,
                 UndoLogProblem& problem) {
    index = UndoLogIndex();
    if (!reader.headerWhole) return true;
    long long at = reader.headerBytes;
    long line = 5;  // after the header's four lines
    index.wholeBytes = at;
    std::vector<UndoChange> changes;
    while (at < reader.size) {
        std::size_t length = 0;
        long lines = 0;
        BlockRead read = blockAt(reader, at, line, changes, length, lines, problem);
        if (reader.failed || read == BlockRead::Malformed) return false;
        if (read == BlockRead::Torn) {
            // The torn tail of the last write, unless a whole block or the
            // finished mark follows: then the log was damaged in its middle.
            return !wholeBlockAfter(reader, at, line) && !reader.failed;
        }
        if (index.finished) {
            problem = {line, "a line after the finished mark"};
            return false;
        }
        if (read == BlockRead::Finished) {
            index.finished = true;
        } else {
            for (std::size_t i = 0; i < changes.size(); ++i) {
                LoggedField field;
                std::string why;
                if (shape != nullptr && !checkUndoChange(*shape, changes[i], field, why)) {
                    problem = {line + 1 + static_cast<long>(i), why};
                    return false;
                }
            }
            if (std::find(index.files.begin(), index.files.end(), changes.front().file) == index.files.end()) {
                index.files.push_back(changes.front().file);
            }
            index.blocks.push_back({at, at + static_cast<long long>(length), line});
        }
        at += static_cast<long long>(length);
        line += lines;
        index.wholeBytes = at;
    }
    return true;
}

bool blockOfIndex(UndoLogReader& reader, const UndoBlockSpan& span, std::vector<UndoChange>& changes,
                  UndoLogProblem& problem) {
    std::size_t length = 0;
    long lines = 0;
    BlockRead read = blockAt(reader, span.from, span.firstLine, changes, length, lines, problem);
    if (reader.failed) return false;
    if (read != BlockRead::Whole || static_cast<long long>(length) != span.to - span.from) {
        // Changed since it was indexed: no longer the log that was checked.
        problem = {span.firstLine, "a block that changed while the log was read"};
        return false;
    }
    return true;
}

bool readWhole(UndoLogReader& reader, UndoLogContents& contents, UndoLogProblem& problem) {
    contents = UndoLogContents();
    contents.identity = reader.identity;
    contents.headerWhole = reader.headerWhole;
    UndoLogIndex index;
    if (!indexBlocks(reader, nullptr, index, problem)) return false;
    contents.finished = index.finished;
    contents.wholeBytes = index.wholeBytes;
    std::vector<UndoChange> changes;
    for (const UndoBlockSpan& span : index.blocks) {
        if (!blockOfIndex(reader, span, changes, problem)) return false;
        for (UndoChange& change : changes) contents.changes.push_back(std::move(change));
    }
    return true;
}

}  // namespace

bool openUndoLog(std::string_view fileName, UndoLogReader& reader, bool mayBeMissing, bool& exists) {
    reader = UndoLogReader();
    reader.name = fileName;
    PlatformFailure failure;
    reader.fd = platformOpenUndoLog(reader.name.c_str(), false, failure);
    exists = reader.fd >= 0;
    if (reader.fd < 0 && mayBeMissing && failure.error == ENOENT) return true;
    if (reader.fd < 0) return failOnPlatform(reader.name, failure), false;
    reader.size = platformSize(reader.fd, failure);
    if (reader.size < 0) {
        failOnPlatform(reader.name, failure);
        closeUndoLog(reader);
        return false;
    }
    std::size_t want = firstReadBytes;
    for (;;) {
        bool atEnd = false;
        std::string_view text = bytesFrom(reader, 0, want, atEnd);
        if (reader.failed) return closeUndoLog(reader), false;
        std::size_t length = 0;
        UndoLogProblem problem;
        HeaderRead read = parseUndoLogHeader(text, atEnd, reader.identity, length, problem);
        if (read == HeaderRead::NeedMore) {
            want = text.size() * 2;
            continue;
        }
        if (read == HeaderRead::NotALog) {
            failWith(reader.name, undoLogNotALog, problem.what);
            closeUndoLog(reader);
            return false;
        }
        reader.headerWhole = read == HeaderRead::Whole;
        reader.headerBytes = static_cast<long long>(length);
        return true;
    }
}

void closeUndoLog(UndoLogReader& reader) {
    if (reader.fd >= 0) {
        PlatformFailure ignored;
        platformClose(reader.fd, ignored);
    }
    reader.fd = -1;
    reader.buffer = std::string();
}

bool indexUndoLog(UndoLogReader& reader, const UndoLibraryShape* shape, UndoLogIndex& index) {
    UndoLogProblem problem;
    if (indexBlocks(reader, shape, index, problem)) return true;
    if (!reader.failed) refuse(reader, problem);
    return false;
}

bool readUndoBlock(UndoLogReader& reader, const UndoBlockSpan& span, std::vector<UndoChange>& changes) {
    UndoLogProblem problem;
    if (blockOfIndex(reader, span, changes, problem)) return true;
    if (!reader.failed) refuse(reader, problem);
    return false;
}

bool readUndoLog(std::string_view fileName, UndoLogContents& contents) {
    UndoLogReader reader;
    bool exists = false;
    if (!openUndoLog(fileName, reader, false, exists)) return false;
    UndoLogProblem problem;
    bool read = readWhole(reader, contents, problem);
    if (!read && !reader.failed) refuse(reader, problem);
    closeUndoLog(reader);
    return read;
}

bool parseUndoLog(std::string_view bytes, UndoLogContents& contents, std::string& problem) {
    UndoLogReader reader;
    reader.inMemory = true;
    reader.memory = bytes;
    reader.size = static_cast<long long>(bytes.size());
    contents = UndoLogContents();
    std::size_t length = 0;
    UndoLogProblem found;
    HeaderRead read = parseUndoLogHeader(bytes, true, reader.identity, length, found);
    if (read == HeaderRead::NotALog) {
        problem = found.what;
        return false;
    }
    reader.headerWhole = read == HeaderRead::Whole;
    reader.headerBytes = static_cast<long long>(length);
    if (readWhole(reader, contents, found)) return true;
    problem = "line " + std::to_string(found.line) + ": " + found.what;
    return false;
}
