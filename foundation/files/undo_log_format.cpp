#include "undo_log_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "record_layouts.h"

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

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

// A decimal number of at most 18 digits: well inside 63 bits, so no sum of
// an offset and a field's length can wrap.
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

UndoLogProblem problemAt(long line, std::string what) { return {line, std::move(what)}; }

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

std::string undoLogHeader(const UndoLogIdentity& identity) {
    return std::string(undoLogMagic) + "\nprogram " + escapedName(identity.program) + "\ndirectory " +
           escapedName(identity.directory) + "\ndata-path " + escapedName(identity.dataPath) + "\n";
}

std::string undoBlockStart(std::string_view file) { return "block " + escapedName(file) + "\n"; }

void appendUndoEntry(std::string& block, long long offset, const std::uint8_t* before, const std::uint8_t* after,
                     std::size_t size) {
    char number[24];
    std::snprintf(number, sizeof number, "%lld ", offset);
    block += number;
    appendBytes(block, before, size);
    block += ' ';
    appendBytes(block, after, size);
    block += '\n';
}

std::string undoBlockEnd(std::string_view block, std::size_t entries) {
    char end[48];
    std::snprintf(end, sizeof end, "end %zu %08x\n", entries, static_cast<unsigned>(fnv1a(block)));
    return end;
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

HeaderRead parseUndoLogHeader(std::string_view text, bool atEnd, UndoLogIdentity& identity, std::size_t& length,
                              UndoLogProblem& problem) {
    identity = UndoLogIdentity();
    // A kill between the log's creation and its header's write leaves a
    // header cut short (empty, at the least): no change was made under it.
    if (headerCutShort(text)) return atEnd ? HeaderRead::CutShort : HeaderRead::NeedMore;
    std::size_t at = 0;
    std::string_view line;
    if (!nextLine(text, at, line) || !line.starts_with("desctidy undo log ")) {
        if (!atEnd && text.find('\n') == std::string_view::npos && text.starts_with("desctidy undo log ")) {
            return HeaderRead::NeedMore;
        }
        problem = problemAt(1, "not an undo log (its first line is not \"" + std::string(undoLogMagic) + "\")");
        return HeaderRead::NotALog;
    }
    if (line != undoLogMagic) {
        problem = problemAt(1, "an undo log of a version not known here (\"" + std::string(line.substr(0, 40)) + "\")");
        return HeaderRead::NotALog;
    }
    const std::string_view keys[] = {"program", "directory", "data-path"};
    std::string* values[] = {&identity.program, &identity.directory, &identity.dataPath};
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        if (!nextLine(text, at, line)) {
            if (!atEnd) return HeaderRead::NeedMore;
            problem = problemAt(static_cast<long>(i) + 2, "a damaged undo log (its header is not whole)");
            return HeaderRead::NotALog;
        }
        // Each line as it is written: its key, a space and the value.
        bool keyed = line.size() > keys[i].size() && line.starts_with(keys[i]) && line[keys[i].size()] == ' ';
        if (!keyed || !unescapeName(line.substr(keys[i].size() + 1), *values[i])) {
            problem = problemAt(static_cast<long>(i) + 2, "a damaged undo log (its header is not whole)");
            return HeaderRead::NotALog;
        }
    }
    length = at;
    return HeaderRead::Whole;
}

BlockRead parseUndoBlock(std::string_view text, bool atEnd, long firstLine, std::vector<UndoChange>& changes,
                         std::size_t& length, long& lines, UndoLogProblem& problem) {
    changes.clear();
    lines = 0;
    std::size_t at = 0;
    std::string_view line;
    // The block as written first: its lines up to its end line, whose count
    // and checksum cover them. Anything short of that is a write cut short.
    std::size_t endStart = 0;
    std::size_t entries = 0;
    for (;;) {
        std::size_t lineStart = at;
        if (!nextLine(text, at, line)) {
            if (!atEnd) return BlockRead::NeedMore;
            problem = problemAt(firstLine + lines, lines == 0 ? "a line cut short" : "a block cut short");
            return BlockRead::Torn;
        }
        ++lines;
        if (lines == 1) {
            if (line == "finished") {
                length = at;
                return BlockRead::Finished;
            }
            if (!line.starts_with("block ")) {
                problem = problemAt(firstLine, "a line that starts no block");
                return BlockRead::Torn;
            }
            continue;
        }
        if (line.starts_with("end ")) {
            endStart = lineStart;
            break;
        }
        ++entries;
    }
    std::string expected = undoBlockEnd(text.substr(0, endStart), entries);
    expected.pop_back();  // its line feed
    if (line != expected) {
        problem = problemAt(firstLine + lines - 1, "a block whose count or checksum is wrong");
        return BlockRead::Torn;
    }
    length = at;
    // Whole as written: now every line must be right, or the log is not one
    // a run wrote.
    at = 0;
    nextLine(text, at, line);
    std::string file;
    if (!unescapeName(line.substr(6), file)) {
        problem = problemAt(firstLine, "a block whose file name is malformed");
        return BlockRead::Malformed;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        nextLine(text, at, line);
        long lineNumber = firstLine + 1 + static_cast<long>(i);
        std::string_view rest = line;
        std::string_view offsetText = word(rest);
        std::string_view beforeText = word(rest);
        std::string_view afterText = word(rest);
        UndoChange change;
        change.file = file;
        if (offsetText.size() > 18 &&
            offsetText.find_first_not_of("0123456789") == std::string_view::npos) {
            problem = problemAt(lineNumber, "an offset past every record a run reaches");
            return BlockRead::Malformed;
        }
        if (!parseNumber(offsetText, change.offset) || !parseBytes(beforeText, change.before) ||
            !parseBytes(afterText, change.after) || change.before.size() != change.after.size() ||
            change.before.empty() || !rest.empty()) {
            problem = problemAt(lineNumber, "a malformed change");
            return BlockRead::Malformed;
        }
        changes.push_back(std::move(change));
    }
    if (entries == 0) {
        problem = problemAt(firstLine, "a block with no change");
        return BlockRead::Malformed;
    }
    return BlockRead::Whole;
}

bool checkUndoChange(const UndoLibraryShape& shape, const UndoChange& change, LoggedField& field,
                     std::string& why) {
    if (change.file == shape.extendedFile) {
        field.kind = LoggedFileKind::Extended;
        field.recordSize = sizeof(ExtendedRecord);
    } else if (std::binary_search(shape.listingFiles.begin(), shape.listingFiles.end(), change.file)) {
        field.kind = LoggedFileKind::Listing;
        field.recordSize = sizeof(DirEntryRecord);
    } else {
        std::string name = escapedName(change.file);
        if (name.size() > 40) name = name.substr(0, 37) + "...";
        why = change.file.empty() ? "a block that names no file"
                                  : "a change of " + name + ", no listing file of fbases.dat nor extended.dat";
        return false;
    }
    if (change.offset < 0) {
        why = "a change at a negative offset";
        return false;
    }
    auto offset = static_cast<std::uint64_t>(change.offset);
    field.record = offset / field.recordSize;
    field.inRecord = static_cast<std::size_t>(offset % field.recordSize);
    // The runs number records in 32 bits: a record past that, no run wrote.
    if (field.record > std::numeric_limits<std::uint32_t>::max()) {
        why = "a change past every record a run reaches";
        return false;
    }
    std::size_t fieldStart = 0, fieldSize = 0;
    if (field.kind == LoggedFileKind::Listing) {
        fieldStart = offsetof(DirEntryRecord, description);
        fieldSize = sizeof(DirEntryRecord::description);
    } else {
        fieldSize = sizeof(BoundedString<50>);
        fieldStart = field.inRecord - field.inRecord % fieldSize;
    }
    if (field.inRecord != fieldStart || change.after.size() > fieldSize) {
        why = "a change that is not inside a text field of a record";
        return false;
    }
    return true;
}

FieldState classifyField(const UndoChange& change, const std::uint8_t* now) {
    std::size_t size = change.after.size();
    const std::uint8_t* after = change.after.data();
    const std::uint8_t* before = change.before.data();
    if (std::memcmp(now, after, size) == 0) return FieldState::Done;
    if (std::memcmp(now, before, size) == 0) return FieldState::NotYetWritten;
    // A write cut short by a kill (of a run or of an undo), or whose pages
    // and sectors a power cut kept in any order, leaves each byte as one of
    // the two: only a byte that is neither was written by someone else.
    for (std::size_t i = 0; i < size; ++i) {
        if (now[i] != after[i] && now[i] != before[i]) return FieldState::ChangedSince;
    }
    return FieldState::Torn;
}
