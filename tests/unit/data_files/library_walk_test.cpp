// The walker protocol of the library walk is checked when a walker is
// compiled: a walker that misses a step, or takes one in another shape, is
// refused, so no run can skip the check after an operation.
#include <gtest/gtest.h>

#include "library_walk.h"

namespace {

struct FullWalker {
    bool check(CheckSite) { return true; }
    void basesRead() {}
    void listingOpened(const BoundedString<12>&, const RecordFile&) {}
    void listingRecords(RecordBlock&, DirEntryRecord*) {}
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() {}
    void extendedOpened(const RecordFile&) {}
    void extendedRecords(RecordBlock&, ExtendedRecord*) {}
};

struct WithoutExtendedRecords {
    bool check(CheckSite) { return true; }
    void basesRead() {}
    void listingOpened(const BoundedString<12>&, const RecordFile&) {}
    void listingRecords(RecordBlock&, DirEntryRecord*) {}
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() {}
    void extendedOpened(const RecordFile&) {}
};

// A check that says nothing would let a failure pass unnoticed.
struct CheckWithoutAnswer {
    void check(CheckSite) {}
    void basesRead() {}
    void listingOpened(const BoundedString<12>&, const RecordFile&) {}
    void listingRecords(RecordBlock&, DirEntryRecord*) {}
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() {}
    void extendedOpened(const RecordFile&) {}
    void extendedRecords(RecordBlock&, ExtendedRecord*) {}
};

// Listing records taken for extended ones: the two record types mixed up.
struct ListingRecordsForExtended {
    bool check(CheckSite) { return true; }
    void basesRead() {}
    void listingOpened(const BoundedString<12>&, const RecordFile&) {}
    void listingRecords(RecordBlock&, DirEntryRecord*) {}
    void listingDone(const BoundedString<12>&, bool) {}
    void extendedStarting() {}
    void extendedOpened(const RecordFile&) {}
    void extendedRecords(RecordBlock&, DirEntryRecord*) {}
};

TEST(LibraryWalk, OnlyAWalkerWithEveryStepCompiles) {
    static_assert(LibraryWalker<FullWalker>);
    static_assert(!LibraryWalker<WithoutExtendedRecords>);
    static_assert(!LibraryWalker<CheckWithoutAnswer>);
    static_assert(!LibraryWalker<ListingRecordsForExtended>);
}

}  // namespace
