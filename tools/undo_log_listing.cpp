/*
 * Reads an undo log and prints its changes in the order they are stored, with a heading wherever
 * the file name changes and a total at the end. Each change's byte offset becomes a record label,
 * and its raw before and after fields become text views. Those views borrow the change's bytes, so
 * the log contents must outlive them.
 */
#include "undo_log_listing.h"

#include <cstdio>
#include <string>

#include "io_result.h"
#include "record_layouts.h"
#include "text_display.h"
#include "undo_log.h"

namespace {

// The first byte is the length, capped at the bytes that follow: a 51-byte field claiming 60
// yields 50 characters. The field must not be empty, or the size subtraction wraps.
std::string_view fieldText(const std::vector<std::uint8_t>& field) {
    std::size_t capacity = field.size() - 1;
    std::size_t length = field[0] < capacity ? field[0] : capacity;
    return {reinterpret_cast<const char*>(field.data() + 1), length};
}

// "#3" for a description, "#3.2" for line 2 of an extended record; records
// count from 1.
std::string labelOf(const UndoChange& change) {
    if (loggedRecordSize(change.file) == sizeof(ExtendedRecord)) {
        long long record = change.offset / static_cast<long long>(sizeof(ExtendedRecord));
        // The remainder within the record picks the line: two whole records plus one
        // BoundedString<50> gives #3.2.
        long long line = change.offset % static_cast<long long>(sizeof(ExtendedRecord)) /
                         static_cast<long long>(sizeof(BoundedString<50>));
        return recordLabel(static_cast<unsigned long>(record + 1), static_cast<int>(line + 1));
    }
    return recordLabel(static_cast<unsigned long>(change.offset / static_cast<long long>(sizeof(DirEntryRecord)) + 1));
}

}  // namespace

int listUndoLog(std::string_view fileName) {
    setFailureProgramName("desctidy-dump");
    UndoLogContents contents;
    if (!readUndoLog(fileName, contents)) {
        std::string lines = failureLines(ioResult);
        std::fputs(lines.c_str(), stderr);
        return 1;
    }
    const UndoLogIdentity& identity = contents.identity;
    // A partial header still counts as success, and identity is left unprinted.
    if (!contents.headerWhole) {
        std::printf("undo log cut short in its header by a kill: no change was made under it\n\n0 changes\n");
        return 0;
    }
    std::printf("undo log of %s in %s, data path \"%s\", %s\n", visibleName(identity.program).c_str(),
                visibleName(identity.directory).c_str(), visibleName(identity.dataPath).c_str(),
                contents.finished ? "finished" : "not finished (the run was killed)");
    std::string file;
    for (const UndoChange& change : contents.changes) {
        if (change.file != file) {
            file = change.file;
            std::printf("\n%s\n", visibleName(file).c_str());
        }
        std::fputs(changeLines(labelOf(change), fieldText(change.before), fieldText(change.after)).c_str(), stdout);
    }
    std::printf("\n%zu %s\n", contents.changes.size(), contents.changes.size() == 1 ? "change" : "changes");
    return 0;
}
