// The one walk of a log's changes that both the repair of a killed run's
// log and the undo (desctidy --undo) take: newest block first, newest
// change first, each field read under its record's lock and classified,
// and written as the walker says; and the repair itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check_sites.h"
#include "io_result.h"
#include "library_walk.h"
#include "record_file.h"
#include "record_layouts.h"
#include "undo_log.h"

// What a repair found, field by field.
struct RepairOutcome {
    long done = 0;
    long notYetWritten = 0;
    long repaired = 0;
    long leftAsChanged = 0;
};

// The sites where a walk of fbases.dat for a library's shape checks.
struct ShapeSites {
    CheckSite open;
    CheckSite atEnd;
    CheckSite read;
    CheckSite close;
};

// The files a log may name: of desctidy, each listing file of the data
// path's fbases.dat (read whole) and extended.dat; of linesift, extended.dat
// alone. Stops the program on a failure.
UndoLibraryShape libraryShapeOf(const UndoLogIdentity& identity, const ShapeSites& sites);

// The sites where a walk of a log's changes checks.
struct UndoWalkSites {
    CheckSite logRead;
    CheckSite open;
    CheckSite atEnd;
    CheckSite block;
    CheckSite write;
    CheckSite release;
    CheckSite close;
};

// What a walker has written to a field in the state found.
enum class FieldWrite { Nothing, Before, After };

// Walks every change of an indexed log, newest first: each logged block's
// records locked and read afresh in blocks of a run's size, each field's
// bytes that differ written under that lock. For each change, once its file
// is open, the walker is told:
//   void fileOpened(const UndoChange& change, const LoggedField& field)
//   FieldWrite fieldFound(FieldState state)       what to write
//   void fieldLeft(const UndoChange& change, const LoggedField& field,
//                  const std::uint8_t* now)        the field as it now stands
//   void fieldGone()                               its record no longer there
// A failure stops the program.
template <typename Walker>
void walkLoggedChanges(UndoLogReader& reader, const UndoLogIndex& index, const UndoLibraryShape& shape,
                       const UndoWalkSites& sites, Walker& walker);

// Checks every field the log names and writes the torn ones whole.
RepairOutcome repairFromUndoLog(UndoLogReader& reader, const UndoLogIndex& index, const UndoLibraryShape& shape);

namespace undo_walk_detail {

// The record number as the data layer takes it: checkUndoChange has kept
// every logged record within the 32 bits that the runs number records in.
inline std::uint32_t recordIndex(std::uint64_t record) {
    return record <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(record)
                                                               : std::numeric_limits<std::uint32_t>::max();
}

}  // namespace undo_walk_detail

template <typename Walker>
void walkLoggedChanges(UndoLogReader& reader, const UndoLogIndex& index, const UndoLibraryShape& shape,
                       const UndoWalkSites& sites, Walker& walker) {
    using namespace undo_walk_detail;
    RecordFile loggedFile;
    // A block of records of either file, as large as the blocks of a run
    // with a log.
    std::vector<std::uint8_t> buffer(std::size_t{loggedBlockRecords} * sizeof(ExtendedRecord));
    std::string openFile;
    std::vector<UndoChange> changes;
    std::vector<LoggedField> fields;
    std::vector<std::uint32_t> lowestFrom;  // the lowest record of changes [0, i]
    for (auto span = index.blocks.rbegin(); span != index.blocks.rend(); ++span) {
        readUndoBlock(reader, *span, changes);
        checkIo(sites.logRead);
        // A log's block is one file's (checked when indexed, as every entry).
        fields.assign(changes.size(), LoggedField());
        lowestFrom.assign(changes.size(), 0);
        for (std::size_t i = 0; i < changes.size(); ++i) {
            std::string why;
            checkUndoChange(shape, changes[i], fields[i], why);
            std::uint32_t record = recordIndex(fields[i].record);
            lowestFrom[i] = i == 0 ? record : std::min(lowestFrom[i - 1], record);
        }
        if (changes.front().file != openFile) {
            if (!openFile.empty()) {
                loggedFile.close();
                checkIo(sites.close);
            }
            loggedFile.open(changes.front().file, static_cast<std::uint16_t>(fields.front().recordSize));
            checkIo(sites.open);
            openFile = changes.front().file;
            walker.fileOpened(changes.front(), fields.front());
        }
        std::size_t recordSize = fields.front().recordSize;
        // Newest first, the records of the log's block taken in blocks of
        // the run's size: one lock and one read for many changes.
        std::optional<RecordBlock> held;
        for (std::size_t i = changes.size(); i-- > 0;) {
            const UndoChange& change = changes[i];
            const LoggedField& field = fields[i];
            std::uint32_t record = recordIndex(field.record);
            bool covered = held && record >= held->firstRecord && record - held->firstRecord < held->count;
            if (!covered) {
                if (held) {
                    held->release();
                    held.reset();
                    checkIo(sites.release);
                }
                std::uint32_t from = std::max(lowestFrom[i], record - std::min(record, loggedBlockRecords - 1));
                // The end test at the change's own record: a record gone
                // costs no read.
                loggedFile.seek(record);
                bool atEnd = loggedFile.atEnd();
                checkIo(sites.atEnd);
                if (!atEnd) {
                    held.emplace(loggedFile, from, buffer.data(), record - from + 1);
                    checkIo(sites.block);
                    // Short of the record (another program's lock in the
                    // range, or the file shortened meanwhile): that record
                    // alone.
                    if (held->count != 0 && record - held->firstRecord >= held->count) {
                        held->release();
                        held.reset();
                        checkIo(sites.release);
                        held.emplace(loggedFile, record, buffer.data(), 1);
                        checkIo(sites.block);
                    }
                    if (held->count == 0) held.reset();
                }
                if (!held) {
                    walker.fieldGone();  // the file was shortened since
                    continue;
                }
            }
            std::uint32_t inBlock = record - held->firstRecord;
            std::uint8_t* now = buffer.data() + std::size_t{inBlock} * recordSize + field.inRecord;
            std::size_t size = change.after.size();
            FieldWrite write = walker.fieldFound(classifyField(change, now));
            if (write != FieldWrite::Nothing) {
                const std::vector<std::uint8_t>& bytes = write == FieldWrite::Before ? change.before : change.after;
                const std::vector<std::uint8_t>& other = write == FieldWrite::Before ? change.after : change.before;
                // The field whole, as one write of the bytes that differ:
                // whatever mix of the two texts it held, it ends exact.
                ChangedRange range = changedRange(other.data(), bytes.data(), size);
                std::memcpy(now, bytes.data(), size);
                held->writeBytes(inBlock, field.inRecord + range.from, range.to - range.from);
                checkIo(sites.write);
            }
            walker.fieldLeft(change, field, now);
        }
        if (held) {
            held->release();
            held.reset();
            checkIo(sites.release);
        }
    }
    if (!openFile.empty()) {
        loggedFile.close();
        checkIo(sites.close);
    }
}
