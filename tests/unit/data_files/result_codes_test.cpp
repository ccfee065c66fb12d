// Result codes: the platform failure table, the report line's form, the
// stop of checkIo; and bounded strings.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "data_files_fixture.h"
#include "bounded_string.h"
#include "check_sites.h"
#include "platform_files.h"

namespace {

TEST(ResultCodes, PlatformFailuresMapByTheOneTable) {
    using Op = FileOperation;
    struct CodeCase {
        int error;
        Op operation;
        bool directoryExists;
        int code;
    } cases[] = {
        {ENOENT, Op::Open, true, 2},   {ENOENT, Op::Open, false, 3}, {ENOTDIR, Op::Open, true, 3},
        {EMFILE, Op::Open, true, 4},   {ENFILE, Op::Open, true, 4},  {EACCES, Op::Open, true, 5},
        {EPERM, Op::Open, true, 5},    {EROFS, Op::Open, true, 5},   {EISDIR, Op::Read, true, 5},
        {EBADF, Op::Read, true, 6},    {EBADF, Op::Write, true, 6},  {EBADF, Op::Close, true, 6},
        {ENOSPC, Op::Write, true, 101}, {EDQUOT, Op::Write, true, 101},
        // An I/O error by direction: a write fault while writing or closing
        // (which writes back what is buffered), a read fault otherwise.
        {EIO, Op::Read, true, 161},    {EIO, Op::Write, true, 160},  {EIO, Op::Close, true, 160},
        {EIO, Op::Open, true, 161},    {EIO, Op::Query, true, 161},
        {ENXIO, Op::Open, true, 152},  {ENODEV, Op::Open, true, 152},
        {EINVAL, Op::Query, true, 162}, {EOVERFLOW, Op::Read, true, 162},
        {EFAULT, Op::Write, true, 162}, {ELOOP, Op::Open, true, 162},
    };
    for (const CodeCase& c : cases) {
        EXPECT_EQ(resultCodeFor(c.error, c.operation, c.directoryExists), c.code)
            << std::strerror(c.error);
    }
}

TEST(ResultCodes, ReportLineHasItsFixedForm) {
    char line[32];
    formatRuntimeError(2, Place{1, 0x2A}, line);
    EXPECT_STREQ(line, "Runtime error 002 at 0001:002A.");
    formatRuntimeError(162, Place{0xABCD, 0xEF01}, line);
    EXPECT_STREQ(line, "Runtime error 162 at ABCD:EF01.");
}

TEST(ResultCodes, CheckIoStopsWithTheCodeAsExitStatus) {
    EXPECT_EXIT(
        {
            ioResult = 100;
            checkIo(CheckSite::CleaningBasesOpen);
        },
        ::testing::ExitedWithCode(100), "");
    ioResult = 0;
    checkIo(CheckSite::CleaningBasesOpen);  // nothing pending: returns
    SUCCEED();
}

// Bounded strings: assignment leaves the bytes past the new length alone.
TEST(BoundedStrings, AssignKeepsTheBytesPastTheNewLength) {
    BoundedString<10> field;
    field.assign("abcdefgh");
    field.assign("XY");
    EXPECT_EQ(field.length, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(field.chars), 10),
              std::string("XYcdefgh\0\0", 10));
    field.assign(std::string(30, 'z'));
    EXPECT_EQ(field.text(), std::string(10, 'z'));
    field.assign(std::string_view());  // an empty view with no pointer
    EXPECT_EQ(field.length, 0);
    EXPECT_EQ(field.chars[0], 'z');
    EXPECT_EQ(concat(std::string_view(), std::string_view()).length, 0);
    field.length = 200;  // a damaged length byte never reads past the field
    EXPECT_EQ(field.text().size(), 10u);
    EXPECT_EQ(concat(std::string(200, 'a'), std::string(100, 'b')).text(),
              std::string(200, 'a') + std::string(55, 'b'));
}

}  // namespace
