#include "library_walk.h"

namespace {

// 146 and 204 KiB: kept off the stack.
DirEntryRecord listingBlock[libraryBlockRecords];
ExtendedRecord extendedBlock[libraryBlockRecords];

}  // namespace

DirEntryRecord* listingBlockBuffer() { return listingBlock; }
ExtendedRecord* extendedBlockBuffer() { return extendedBlock; }
