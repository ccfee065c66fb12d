// SourceLocation names the place a call is written, also as a default
// argument (as checkIo takes it), whether it is std::source_location or the
// stand-in for a standard library that lacks it (clang 14 with libstdc++ 12).
#include <gtest/gtest.h>

#include <string_view>

#include "io_result.h"
#include "source_location.h"

namespace {

SourceLocation calledFrom(SourceLocation where = SourceLocation::current()) {
    return where;
}

TEST(SourceLocation, DefaultArgumentNamesTheCaller) {
    const unsigned line = __LINE__ + 1;
    SourceLocation where = calledFrom();
    EXPECT_EQ(where.line(), line);
    EXPECT_TRUE(std::string_view(where.file_name()).ends_with("source_location_test.cpp"))
        << where.file_name();
    SourceLocation direct = SourceLocation::current();
    EXPECT_EQ(direct.line(), static_cast<unsigned>(__LINE__ - 1));
}

TEST(SourceLocation, PlaceIsTheLineOfTheCall) {
    const unsigned line = __LINE__ + 1;
    Place place = placeOf(calledFrom());
    EXPECT_EQ(place.offset, line);
    EXPECT_EQ(place.segment, 0xFFFF);  // not one of the programs' checking sources
}

}  // namespace
