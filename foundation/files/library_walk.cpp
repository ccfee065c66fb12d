#include "library_walk.h"

namespace {

// 146 and 204 KiB: kept off the stack.
DirEntryRecord listingBlock[libraryBlockRecords];
ExtendedRecord extendedBlock[libraryBlockRecords];

// Larger blocks (a run with an undo log) on the heap, made on first use,
// so a run without one keeps its memory.
template <typename Record>
Record* largeBuffer(std::uint32_t records) {
    static std::vector<Record> buffer;
    if (buffer.size() < records) buffer.resize(records);
    return buffer.data();
}

}  // namespace

DirEntryRecord* listingBlockBuffer(std::uint32_t records) {
    return records <= libraryBlockRecords ? listingBlock : largeBuffer<DirEntryRecord>(records);
}

ExtendedRecord* extendedBlockBuffer(std::uint32_t records) {
    return records <= libraryBlockRecords ? extendedBlock : largeBuffer<ExtendedRecord>(records);
}
