// The one walk of a file library: fbases.dat read whole into a table of
// listing-file names and closed, then each listing file in blocks, then
// extended.dat in blocks. The cleaning run, the preview and desctidy-dump
// all go through it, so they meet the same files in the same order.
//
// The walker (the concept LibraryWalker below) is told of each step and
// checks each operation; between them nothing else touches the files:
//
//   bool check(CheckSite site)   after every operation. The runs call
//                                checkIo (a failure ends the program); a
//                                walker that returns false leaves the file
//                                (closing it unchecked) and goes on with
//                                the next, or, at fbases.dat's open, ends
//                                the walk with false.
//   void basesRead()             fbases.dat read and closed.
//   void listingOpened(const BoundedString<12>& name, const RecordFile& file)
//   void listingRecords(RecordBlock& block, DirEntryRecord* records)
//   void listingDone(const BoundedString<12>& name, bool opened)
//                                after the listing file is closed, also
//                                when it could not be opened.
//   void extendedStarting()      before extended.dat is opened.
//   void extendedOpened(const RecordFile& file)
//   void extendedRecords(RecordBlock& block, ExtendedRecord* records)
//
// A block is given up (its lock, in a file open for reading and writing)
// right after the walker's records step, and checked there.
#pragma once

#include <cerrno>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bounded_string.h"
#include "check_sites.h"
#include "failure_lines.h"
#include "io_failure.h"
#include "platform_files.h"
#include "record_file.h"
#include "record_layouts.h"

// The sites one walker checks at, for each of the three files. For
// fbases.dat, read record by record and never locked, `block` is the
// site of each read and `release` is not used.
struct RecordFileSites {
    CheckSite open;
    CheckSite atEnd;
    CheckSite block;
    CheckSite release;
    CheckSite close;
};

struct LibraryWalkSites {
    RecordFileSites bases;
    RecordFileSites listing;
    RecordFileSites extended;
};

// Records per block: a block's byte range is locked, the block read afresh
// under the lock, each record cleaned and, when its bytes changed, written
// back; then the lock is given up. A block is done in a millisecond or two
// at most (a write for each of its records), so another program waiting for
// one of its records waits a moment only; fewer, larger blocks cost fewer
// calls.
inline constexpr std::uint32_t libraryBlockRecords = 1024;
// Under an undo log each block costs a flush of the log to the disk as well,
// so a run that keeps one takes larger blocks: far fewer flushes, and the
// lock of a block is still given up within some milliseconds.
inline constexpr std::uint32_t loggedBlockRecords = 8192;

// The steps above, so that a walker missing one (or taking it in another
// shape) does not compile.
template <typename Walker>
concept LibraryWalker = requires(Walker& walker, CheckSite site, const BoundedString<12>& name,
                                 const RecordFile& file, RecordBlock& block, DirEntryRecord* listing,
                                 ExtendedRecord* extended, bool opened) {
    { walker.check(site) } -> std::same_as<bool>;
    walker.basesRead();
    walker.listingOpened(name, file);
    walker.listingRecords(block, listing);
    walker.listingDone(name, opened);
    walker.extendedStarting();
    walker.extendedOpened(file);
    walker.extendedRecords(block, extended);
};

namespace library_walk_detail {

// Reads every whole record of fbases.dat into `names`; false when the file
// could not be opened.
template <LibraryWalker Walker>
bool readBaseNames(const BoundedString<80>& dataPath, RecordAccess access, const RecordFileSites& sites,
                   Walker& walker, std::vector<BoundedString<12>>& names) {
    RecordFile file;
    // Opened as every file of the walk, for reading and writing in a run
    // although it is never written: a read-only fbases.dat stops the run
    // (5) before any record of the library is read, as it always has.
    file.open(concat(dataPath.text(), "fbases.dat").text(), sizeof(FileBaseRecord), access);
    if (!walker.check(sites.open)) return false;
    FileBaseRecord record;
    for (;;) {
        bool atEnd = file.atEnd();
        if (!walker.check(sites.atEnd) || atEnd) break;
        bool read = file.read(&record);
        if (!walker.check(sites.block) || !read) break;
        names.push_back(listingFileName(record));
    }
    file.close();
    walker.check(sites.close);
    return true;
}

// Every block of an open file, each given to `visit` and then given up.
template <LibraryWalker Walker, typename Record, typename Visit>
void walkBlocks(RecordFile& file, Record* buffer, std::uint32_t blockRecords, const RecordFileSites& sites,
                Walker& walker, Visit visit) {
    for (;;) {
        bool atEnd = file.atEnd();
        if (!walker.check(sites.atEnd) || atEnd) return;
        RecordBlock block(file, file.position(), buffer, blockRecords);
        if (!walker.check(sites.block)) return;
        visit(block, buffer);
        block.release();
        if (!walker.check(sites.release)) return;
    }
}

}  // namespace library_walk_detail

// Walks the library under `dataPath` with its files opened as `access`
// says, in blocks of up to `blockRecords` records;
// false when fbases.dat could not be opened (for a walker whose check
// returns at all).
template <LibraryWalker Walker>
bool walkLibrary(const BoundedString<80>& dataPath, RecordAccess access, const LibraryWalkSites& sites,
                 Walker& walker, std::uint32_t blockRecords = libraryBlockRecords) {
    using namespace library_walk_detail;
    // Grows past 1000 bases, so no base of a large fbases.dat is skipped.
    std::vector<BoundedString<12>> names;
    if (!readBaseNames(dataPath, access, sites.bases, walker, names)) return false;
    walker.basesRead();
    RecordFile file;
    // The walk's own block buffers, on the heap: 146 and 204 KiB a block of
    // a plain run, eight times that with an undo log.
    std::vector<DirEntryRecord> listingBlock(blockRecords);
    for (std::size_t base = 0; base < names.size(); ++base) {
        const BoundedString<12>& name = names[base];
        // Only an empty directory name gives ".DIR": the failure line then
        // names the base's record.
        if (name.text() == ".DIR") noteEmptyBaseName(base + 1);
        BoundedString<255> composed = concat(dataPath.text(), name.text());
        // A directory name of 12 characters gets no ".DIR", so a name in
        // fbases.dat could be "../../x" or an absolute one: run as root, a
        // name that the board's user may have written leads nowhere else.
        if (platformRunsAsRoot() && std::string_view(name.text()).find('/') != std::string_view::npos) {
            failOnPlatform(composed.text(), {5, EACCES, FileRefusal::NameLeavesTheDataPath});
        } else {
            file.open(composed.text(), sizeof(DirEntryRecord), access);
        }
        bool opened = walker.check(sites.listing.open);
        if (opened) {
            walker.listingOpened(name, file);
            walkBlocks(file, listingBlock.data(), blockRecords, sites.listing, walker,
                       [&](RecordBlock& block, DirEntryRecord* records) { walker.listingRecords(block, records); });
            file.close();
            walker.check(sites.listing.close);
        }
        walker.listingDone(name, opened);
    }
    walker.extendedStarting();
    file.open(concat(dataPath.text(), "extended.dat").text(), sizeof(ExtendedRecord), access);
    if (!walker.check(sites.extended.open)) return true;
    walker.extendedOpened(file);
    listingBlock = {};
    std::vector<ExtendedRecord> extendedBlock(blockRecords);
    walkBlocks(file, extendedBlock.data(), blockRecords, sites.extended, walker,
               [&](RecordBlock& block, ExtendedRecord* records) { walker.extendedRecords(block, records); });
    file.close();
    walker.check(sites.extended.close);
    return true;
}
