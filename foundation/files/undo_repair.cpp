#include "undo_repair.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "io_failure.h"
#include "platform_files.h"

namespace {

struct RepairWalker {
    RepairOutcome outcome;

    void fileOpened(const UndoChange&, const LoggedField&) {}
    FieldWrite fieldFound(FieldState state) {
        switch (state) {
            case FieldState::Done: ++outcome.done; return FieldWrite::Nothing;
            case FieldState::NotYetWritten: ++outcome.notYetWritten; return FieldWrite::Nothing;
            case FieldState::ChangedSince: ++outcome.leftAsChanged; return FieldWrite::Nothing;
            case FieldState::Torn: ++outcome.repaired; return FieldWrite::After;
        }
        return FieldWrite::Nothing;
    }
    void fieldLeft(const UndoChange&, const LoggedField&, const std::uint8_t*) {}
    void fieldGone() { ++outcome.leftAsChanged; }
};

constexpr UndoWalkSites repairSites = {CheckSite::RunLogRead,       CheckSite::RepairFileOpen,
                                       CheckSite::RepairFileAtEnd,  CheckSite::RepairFileBlock,
                                       CheckSite::RepairFileWrite,  CheckSite::RepairFileRelease,
                                       CheckSite::RepairFileClose};

}  // namespace

UndoLibraryShape libraryShapeOf(const UndoLogIdentity& identity, const ShapeSites& sites) {
    std::string_view dataPath = identity.dataPath;
    UndoLibraryShape shape;
    shape.extendedFile = concat(dataPath, "extended.dat").text();
    // linesift reviews extended.dat alone.
    if (identity.program != "desctidy") return shape;
    RecordFile bases;
    bases.open(concat(dataPath, "fbases.dat").text(), sizeof(FileBaseRecord), RecordAccess::ReadOnly);
    checkIo(sites.open);
    FileBaseRecord record;
    for (;;) {
        bool atEnd = bases.atEnd();
        checkIo(sites.atEnd);
        if (atEnd) break;
        bool read = bases.read(&record);
        checkIo(sites.read);
        if (!read) break;
        // Composed as the run composes the name it opens.
        shape.listingFiles.emplace_back(concat(dataPath, listingFileName(record).text()).text());
    }
    bases.close();
    checkIo(sites.close);
    std::sort(shape.listingFiles.begin(), shape.listingFiles.end());
    return shape;
}

RepairOutcome repairFromUndoLog(UndoLogReader& reader, const UndoLogIndex& index, const UndoLibraryShape& shape) {
    RepairWalker walker;
    walkLoggedChanges(reader, index, shape, repairSites, walker);
    return walker.outcome;
}

