#include "undo_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io_result.h"
#include "platform_files.h"
#include "process_end.h"

namespace {

constexpr long long pageSize = 4096;
constexpr char hexDigits[] = "0123456789ABCDEF";

void fail(std::string_view fileName, std::uint16_t code, std::string_view reason) {
    ioResult = code;
    noteFailure(fileName, reason);
}

void failOnPlatform(std::string_view fileName, const PlatformFailure& failure) {
    ioResult = failure.code;
    noteFailure(fileName, failure);
}

std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t hash = 2166136261u;
    for (char c : bytes) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 16777619u;
    }
    return hash;
}

// Field bytes as text: "!" to "~" as themselves but for "%" and "_", a
// space as "_", every other byte as %XX. Texts stay readable and about as
// long as they are.
struct ByteForm {
    char text[3];
    std::uint8_t length;
};

constexpr ByteForm formOf(std::uint8_t byte) {
    if (byte == ' ') return {{'_', 0, 0}, 1};
    if (byte > ' ' && byte < 127 && byte != '%' && byte != '_') return {{static_cast<char>(byte), 0, 0}, 1};
    return {{'%', hexDigits[byte >> 4], hexDigits[byte & 15]}, 3};
}

struct ByteForms {
    ByteForm forms[256];
    constexpr ByteForms() : forms{} {
        for (int byte = 0; byte < 256; ++byte) forms[byte] = formOf(static_cast<std::uint8_t>(byte));
    }
};

constexpr ByteForms byteForms;

// Every form is copied as three characters, the next one starting after
// its length: no branch on the byte, and the string grown once.
void appendBytes(std::string& out, const std::uint8_t* bytes, std::size_t size) {
    std::size_t start = out.size();
    out.resize(start + 3 * size);
    char* to = out.data() + start;
    for (std::size_t i = 0; i < size; ++i) {
        const ByteForm& form = byteForms.forms[bytes[i]];
        to[0] = form.text[0];
        to[1] = form.text[1];
        to[2] = form.text[2];
        to += form.length;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseBytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            bytes.push_back(' ');
        } else if (c == '%') {
            if (i + 2 >= text.size()) return false;
            int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return false;
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            i += 2;
        } else if (static_cast<std::uint8_t>(c) > ' ' && static_cast<std::uint8_t>(c) < 127) {
            bytes.push_back(static_cast<std::uint8_t>(c));
        } else {
            return false;
        }
    }
    return true;
}

bool parseNumber(std::string_view text, long long& value) {
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// Splits a line at its first space.
std::string_view word(std::string_view& line) {
    std::size_t space = line.find(' ');
    std::string_view first = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return first;
}

// Takes the next line without its line feed; false at the end or before a
// line that has none (the torn end of a write).
bool nextLine(std::string_view bytes, std::size_t& at, std::string_view& line) {
    std::size_t end = bytes.find('\n', at);
    if (end == std::string_view::npos) return false;
    line = bytes.substr(at, end - at);
    at = end + 1;
    return true;
}

bool headerLine(std::string_view bytes, std::size_t& at, std::string_view key, std::string& value) {
    std::string_view line;
    if (!nextLine(bytes, at, line)) return false;
    if (word(line) != key) return false;
    return unescapeName(line, value);
}

// True when `bytes` end inside a header: the magic line and the header's
// lines so far, each as it is written, the last one possibly cut.
bool headerCutShort(std::string_view bytes) {
    const std::string_view lineStarts[] = {std::string_view(undoLogMagic), "program ", "directory ", "data-path "};
    std::size_t at = 0;
    for (std::size_t i = 0; i < std::size(lineStarts); ++i) {
        std::string_view start = lineStarts[i];
        std::string_view rest = bytes.substr(at);
        std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            // The file ends in this line: its bytes so far must be the line's.
            return rest.size() <= start.size() ? start.starts_with(rest) : rest.starts_with(start) && i > 0;
        }
        std::string_view line = rest.substr(0, end);
        if (i == 0 ? line != start : !line.starts_with(start)) return false;
        at += end + 1;
    }
    return false;  // the whole header is there
}

bool appendToLog(UndoLog& log, const std::string& bytes) {
    PlatformFailure failure;
    long put = platformWriteAt(log.fd, bytes.data(), bytes.size(), log.size, failure);
    if (put < 0) return failOnPlatform(log.name, failure), false;
    log.size += put;
    if (static_cast<std::size_t>(put) < bytes.size()) {
        fail(log.name, 101, failure.error != 0 ? std::strerror(failure.error) : "the undo log was written short");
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

UndoLog* logToFinishAtExit = nullptr;

void finishAtExit(void*) {
    if (logToFinishAtExit == nullptr || !logToFinishAtExit->isOpen()) return;
    UndoLog& log = *logToFinishAtExit;
    logToFinishAtExit = nullptr;
    // Whatever fails now, the process is ending with its own status.
    std::uint16_t pending = ioResult;
    ioResult = 0;
    dropUndoBlock(log);
    finishUndoLog(log);
    ioResult = pending;
}

}  // namespace

std::string escapedName(std::string_view name) {
    std::string out;
    for (char c : name) {
        auto byte = static_cast<std::uint8_t>(c);
        if (byte > ' ' && byte < 127 && byte != '%') {
            out += c;
        } else {
            out += '%';
            out += hexDigits[byte >> 4];
            out += hexDigits[byte & 15];
        }
    }
    return out;
}

bool unescapeName(std::string_view escaped, std::string& name) {
    name.clear();
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c != '%') {
            if (static_cast<std::uint8_t>(c) <= ' ' || static_cast<std::uint8_t>(c) >= 127) return false;
            name += c;
            continue;
        }
        if (i + 2 >= escaped.size()) return false;
        int high = hexValue(escaped[i + 1]), low = hexValue(escaped[i + 2]);
        if (high < 0 || low < 0) return false;
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

ChangedRange changedRange(const void* before, const void* after, std::size_t size) {
    auto* old = static_cast<const std::uint8_t*>(before);
    auto* now = static_cast<const std::uint8_t*>(after);
    ChangedRange range;
    std::size_t from = 0;
    while (from < size && old[from] == now[from]) ++from;
    if (from == size) return range;
    std::size_t to = size;
    while (old[to - 1] == now[to - 1]) --to;
    return {from, to};
}

FieldState classifyField(const UndoChange& change, const std::uint8_t* now) {
    std::size_t size = change.after.size();
    const std::uint8_t* after = change.after.data();
    const std::uint8_t* before = change.before.data();
    if (std::memcmp(now, after, size) == 0) return FieldState::Done;
    if (std::memcmp(now, before, size) == 0) return FieldState::NotYetWritten;
    // The kernel copies a write page by page: a kill between two pages
    // leaves the pages before the boundary new and the rest old.
    long long end = change.offset + static_cast<long long>(size);
    for (long long boundary = (change.offset / pageSize + 1) * pageSize; boundary < end; boundary += pageSize) {
        auto cut = static_cast<std::size_t>(boundary - change.offset);
        if (std::memcmp(now, after, cut) == 0 && std::memcmp(now + cut, before + cut, size - cut) == 0) {
            return FieldState::Torn;
        }
    }
    return FieldState::ChangedSince;
}

bool parseUndoLog(std::string_view bytes, UndoLogContents& contents, std::string& problem) {
    contents = UndoLogContents();
    // A kill between the log's creation and its header's write leaves a
    // header cut short (empty, at the least): no change was made under it.
    if (headerCutShort(bytes)) return true;
    std::size_t at = 0;
    std::string_view line;
    if (!nextLine(bytes, at, line) || !line.starts_with("desctidy undo log ")) {
        problem = "not an undo log (its first line is not \"" + std::string(undoLogMagic) + "\")";
        return false;
    }
    if (line != undoLogMagic) {
        problem = "an undo log of a version not known here (\"" + std::string(line.substr(0, 40)) + "\")";
        return false;
    }
    UndoLogIdentity& identity = contents.identity;
    if (!headerLine(bytes, at, "program", identity.program) ||
        !headerLine(bytes, at, "directory", identity.directory) ||
        !headerLine(bytes, at, "data-path", identity.dataPath)) {
        problem = "a damaged undo log (its header is not whole)";
        return false;
    }
    contents.headerWhole = true;
    contents.wholeBytes = static_cast<long long>(at);
    // Blocks, each taken only when whole and with its checksum right.
    while (at < bytes.size()) {
        std::size_t blockStart = at;
        if (!nextLine(bytes, at, line)) break;
        if (line == "finished") {
            contents.finished = true;
            contents.wholeBytes = static_cast<long long>(at);
            break;
        }
        std::string_view rest = line;
        std::string file;
        if (word(rest) != "block" || !unescapeName(rest, file)) break;
        std::vector<UndoChange> entries;
        bool whole = false;
        while (nextLine(bytes, at, line)) {
            rest = line;
            std::string_view first = word(rest);
            if (first == "end") {
                long long count = 0;
                std::string_view countText = word(rest);
                std::uint32_t expected = fnv1a(bytes.substr(blockStart, at - line.size() - 1 - blockStart));
                char checksum[9];
                std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(expected));
                whole = parseNumber(countText, count) && count == static_cast<long long>(entries.size()) &&
                        rest == checksum;
                break;
            }
            UndoChange change;
            change.file = file;
            std::string_view beforeText = word(rest);
            std::string_view afterText = word(rest);
            if (!parseNumber(first, change.offset) || !parseBytes(beforeText, change.before) ||
                !parseBytes(afterText, change.after) || change.before.size() != change.after.size() ||
                change.before.empty() || !rest.empty()) {
                break;
            }
            entries.push_back(std::move(change));
        }
        if (!whole) break;
        for (UndoChange& change : entries) contents.changes.push_back(std::move(change));
        contents.wholeBytes = static_cast<long long>(at);
    }
    return true;
}

namespace {

bool readLog(std::string_view fileName, UndoLogContents& contents, bool mayBeMissing, bool& exists) {
    std::string name(fileName);
    PlatformFailure failure;
    int fd = platformOpenUndoLog(name.c_str(), false, failure);
    exists = fd >= 0;
    if (fd < 0 && mayBeMissing && failure.error == ENOENT) return true;
    if (fd < 0) return failOnPlatform(name, failure), false;
    long long size = platformSize(fd, failure);
    std::string bytes;
    long got = -1;
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        got = platformReadAt(fd, bytes.data(), bytes.size(), 0, failure);
    }
    PlatformFailure ignored;
    platformClose(fd, ignored);
    if (got < 0) return failOnPlatform(name, failure), false;
    bytes.resize(static_cast<std::size_t>(got));
    std::string problem;
    if (!parseUndoLog(bytes, contents, problem)) return fail(name, undoLogNotALog, problem), false;
    return true;
}

}  // namespace

bool readUndoLog(std::string_view fileName, UndoLogContents& contents) {
    bool exists = false;
    return readLog(fileName, contents, false, exists);
}

bool readUndoLogIfAny(std::string_view fileName, UndoLogContents& contents, bool& exists) {
    return readLog(fileName, contents, true, exists);
}

namespace {

// The header, on the disk with the log's directory entry before any change.
void writeHeader(UndoLog& log, const UndoLogIdentity& identity) {
    std::string header = std::string(undoLogMagic) + "\nprogram " + escapedName(identity.program) +
                         "\ndirectory " + escapedName(identity.directory) + "\ndata-path " +
                         escapedName(identity.dataPath) + "\n";
    if (!appendToLog(log, header) || !sync(log)) return;
    PlatformFailure failure;
    if (!platformSyncDirectoryOf(log.name.c_str(), failure)) failOnPlatform(log.name, failure);
}

}  // namespace

void createUndoLog(UndoLog& log, std::string_view fileName, const UndoLogIdentity& identity) {
    log = UndoLog();
    log.name = fileName;
    PlatformFailure failure;
    log.fd = platformCreate(log.name.c_str(), failure);
    if (log.fd < 0) {
        if (failure.code == undoLogExists) {
            return fail(log.name, undoLogExists, "the undo log exists already; give the run a new file");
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
        log.block = "block " + escapedName(file) + "\n";
    }
    // The field up to the end of the longer text: the bytes past it are the
    // same before and after, and nothing of the run changes them.
    auto* old = static_cast<const std::uint8_t*>(before);
    auto* now = static_cast<const std::uint8_t*>(after);
    std::size_t logged = std::min<std::size_t>(size, 1 + std::max(old[0], now[0]));
    logged = std::max(logged, changedRange(old, now, size).to);
    char number[24];
    std::snprintf(number, sizeof number, "%lld ", offset);
    log.block += number;
    appendBytes(log.block, old, logged);
    log.block += ' ';
    appendBytes(log.block, now, logged);
    log.block += '\n';
    ++log.blockEntries;
}

void writeUndoBlock(UndoLog& log) {
    if (log.blockEntries == 0 || !log.isOpen()) return;
    char end[48];
    std::snprintf(end, sizeof end, "end %zu %08x\n", log.blockEntries, static_cast<unsigned>(fnv1a(log.block)));
    log.block += end;
    if (appendToLog(log, log.block)) sync(log);
    dropUndoBlock(log);
}

void dropUndoBlock(UndoLog& log) {
    log.block.clear();
    log.blockFile.clear();
    log.blockEntries = 0;
}

void finishUndoLog(UndoLog& log) {
    if (!log.isOpen()) return;
    writeUndoBlock(log);
    if (ioResult == 0 && appendToLog(log, "finished\n")) sync(log);
    PlatformFailure failure;
    bool closed = platformClose(log.fd, failure);
    log.fd = -1;
    if (!closed && ioResult == 0) failOnPlatform(log.name, failure);
}

void finishUndoLogAtExit(UndoLog& log) {
    logToFinishAtExit = &log;
    atProcessEnd(EndStep::FinishUndoLog, finishAtExit);
}
