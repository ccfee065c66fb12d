// Record builders of the test support: the pattern outside the text fields
// is what lets tests see a byte that changed when it should not.
#include <gtest/gtest.h>

#include "library_files.h"

TEST(LibraryFiles, RecordsKeepTheirPatternOutsideTheText) {
    DirEntryRecord record = makeDirEntry("abc", 2);
    EXPECT_EQ(record.description.text(), "abc");
    EXPECT_EQ(record.head[0], (2 * 31 + 1) % 256);
    EXPECT_EQ(listingFileName(makeFileBase("GAMES")).text(), "GAMES.DIR");
}
