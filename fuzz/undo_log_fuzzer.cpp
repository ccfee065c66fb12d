// The undo log's parsing over damaged and crafted logs: it never reads past
// its input, a log it takes reads back the same once written again, any
// prefix of a log it takes is taken too (a torn tail) with a prefix of its
// changes, and an entry the library check lets through lies inside one text
// field of a record a run can reach. The field check calls a field torn or
// done only when each of its bytes is one of the two texts'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "record_layouts.h"
#include "undo_log.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool sameChange(const UndoChange& a, const UndoChange& b) {
    return a.file == b.file && a.offset == b.offset && a.before == b.before && a.after == b.after;
}

// The contents written again as a run writes them: one block per run of
// changes of one file.
std::string writtenAgain(const UndoLogContents& contents) {
    std::string log = undoLogHeader(contents.identity);
    for (std::size_t i = 0; i < contents.changes.size();) {
        std::string block = undoBlockStart(contents.changes[i].file);
        std::size_t entries = 0;
        for (std::size_t j = i; j < contents.changes.size() && contents.changes[j].file == contents.changes[i].file;
             ++j, ++entries) {
            const UndoChange& change = contents.changes[j];
            appendUndoEntry(block, change.offset, change.before.data(), change.after.data(), change.before.size());
        }
        block += undoBlockEnd(block, entries);
        log += block;
        i += entries;
    }
    if (contents.finished) log += "finished\n";
    return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    UndoLogContents contents;
    std::string problem;
    if (!parseUndoLog(bytes, contents, problem)) {
        require(!problem.empty());
        return 0;
    }
    require(contents.wholeBytes >= 0 && static_cast<std::size_t>(contents.wholeBytes) <= size);

    UndoLibraryShape shape;
    shape.listingFiles = {"A.DIR", "lib/GAMES.DIR"};
    shape.extendedFile = "extended.dat";
    for (const UndoChange& change : contents.changes) {
        require(!change.before.empty() && change.before.size() == change.after.size());
        LoggedField field;
        std::string why;
        if (checkUndoChange(shape, change, field, why)) {
            require(field.inRecord + change.after.size() <= field.recordSize);
            require(field.record <= std::numeric_limits<std::uint32_t>::max());
            require(static_cast<long long>(field.record * field.recordSize + field.inRecord) == change.offset);
        } else {
            require(!why.empty());
        }
        // A field of the before bytes with the after bytes in a mix drawn
        // from the texts themselves.
        std::vector<std::uint8_t> now = change.before;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if ((change.after[i] ^ change.before[i] ^ i) & 1) now[i] = change.after[i];
        }
        if (!now.empty() && data[0] % 3 == 0) now[data[0] % now.size()] ^= 0x5A;
        FieldState state = classifyField(change, now.data());
        bool mixed = true;
        for (std::size_t i = 0; i < now.size(); ++i) {
            mixed = mixed && (now[i] == change.before[i] || now[i] == change.after[i]);
        }
        require((state == FieldState::ChangedSince) == !mixed);
    }

    UndoLogContents again;
    std::string written = writtenAgain(contents);
    require(parseUndoLog(written, again, problem));
    require(again.identity.program == contents.identity.program &&
            again.identity.directory == contents.identity.directory &&
            again.identity.dataPath == contents.identity.dataPath && again.finished == contents.finished &&
            again.changes.size() == contents.changes.size());
    for (std::size_t i = 0; i < again.changes.size(); ++i) require(sameChange(again.changes[i], contents.changes[i]));

    // A prefix, as a kill or a power cut leaves it.
    std::size_t cut = size == 0 ? 0 : (data[size - 1] * 257u + size) % (size + 1);
    UndoLogContents prefix;
    require(parseUndoLog(bytes.substr(0, cut), prefix, problem));
    require(prefix.changes.size() <= contents.changes.size());
    for (std::size_t i = 0; i < prefix.changes.size(); ++i) require(sameChange(prefix.changes[i], contents.changes[i]));
    return 0;
}
