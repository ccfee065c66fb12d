// Record files on real files: open codes, reads and writes in place, short
// pieces, locked blocks, another process's lock, offsets past 4 GiB.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "data_files_fixture.h"
#include "record_file.h"
#include "text_file.h"

namespace {

TEST_F(DataFiles, EveryOperationOnAClosedRecordFileGives103AndTouchesNothing) {
    writeFileBytes(scratch.file("a.dat"), patternBytes(20, 1));
    RecordFile file;
    std::uint8_t record[10] = {};
    const std::function<void()> operations[] = {
        [&] { EXPECT_FALSE(file.atEnd()); },
        [&] { EXPECT_EQ(file.position(), 0u); },
        [&] { file.read(record); },
        [&] { file.seek(1); },
        [&] { RecordBlock(file, 0, record, 1); },
        [&] { file.close(); },
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& operation : operations) {
            ioResult = 0;
            operation();
            EXPECT_EQ(ioResult, 103) << "round " << round;
        }
        // Second round: after an open and a close.
        ioResult = 0;
        file.open(scratch.file("a.dat"), 10);
        ASSERT_EQ(ioResult, 0);
        file.close();
        ASSERT_EQ(ioResult, 0);
    }
    EXPECT_EQ(readFileBytes(scratch.file("a.dat")), patternBytes(20, 1));
    for (std::uint8_t byte : record) EXPECT_EQ(byte, 0);
}

TEST_F(DataFiles, RecordFileOpenCodesOnRealFiles) {
    writeFileText(scratch.file("plain"), "x");
    ::mkdir(scratch.file("folder").c_str(), 0755);
    struct OpenCase {
        std::string name;
        int code;
    } cases[] = {
        {scratch.file("missing.dat"), 2},
        {scratch.file("absent/missing.dat"), 3},
        {scratch.file("absent/deeper/missing.dat"), 3},
        {scratch.file("plain/missing.dat"), 3},  // a file where a directory should be
        {scratch.file("folder"), 5},
        {scratch.file("folder/missing.dat"), 2},
        {"", 2},
    };
    for (const OpenCase& c : cases) {
        ioResult = 0;
        RecordFile file;
        file.open(c.name, 146);
        EXPECT_EQ(ioResult, c.code) << c.name;
        EXPECT_FALSE(file.isOpen) << c.name;
    }
}

// Root ignores permissions, so the opens run as nobody in a child process.
TEST_F(DataFiles, ReadOnlyAndUnreadableFilesGive5AsAnUnprivilegedUser) {
    if (!canRunAsNobody()) GTEST_SKIP() << "runs as root, and there is no user nobody to switch to";
    writeFileBytes(scratch.file("fbases.dat"), patternBytes(237, 3));
    writeFileText(scratch.file("desctidy.cfg"), "lib/\r\n1\r\n");
    shareWithNobody(scratch.path);
    ::chmod(scratch.file("fbases.dat").c_str(), 0444);
    ::chmod(scratch.file("desctidy.cfg").c_str(), 0000);
    std::string records = scratch.file("fbases.dat");
    std::string config = scratch.file("desctidy.cfg");
    EXPECT_EQ(resultCodeAsNobody([&] {
                  RecordFile file;
                  file.open(records, 237);
              }),
              5);
    EXPECT_EQ(resultCodeAsNobody([&] {
                  TextFile file;
                  file.open(config);
              }),
              5);
    // The same read-only file reads fine for reading only.
    EXPECT_EQ(resultCodeAsNobody([&] {
                  TextFile file;
                  file.open(records);
                  file.readChar();
              }),
              0);
    EXPECT_EQ(readFileBytes(records), patternBytes(237, 3));
}

TEST_F(DataFiles, RecordsAreReadAndWrittenInPlaceAndAShortPieceGives100) {
    Bytes original = patternBytes(3 * 146 + 10, 5);
    writeFileBytes(scratch.file("base.DIR"), original);
    RecordFile file;
    file.open(scratch.file("base.DIR"), 146);
    ASSERT_EQ(ioResult, 0);
    std::uint8_t record[146];
    for (std::uint32_t n = 0; n < 3; ++n) {
        EXPECT_FALSE(file.atEnd());
        EXPECT_EQ(file.position(), n);
        file.read(record);
        EXPECT_EQ(std::memcmp(record, original.data() + n * 146, 146), 0);
    }
    EXPECT_EQ(ioResult, 0);
    EXPECT_FALSE(file.atEnd());  // the 10 bytes are still ahead
    file.read(record);
    EXPECT_EQ(ioResult, 100);
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.position(), 3u);  // 448 / 146
    ioResult = 0;

    // Rewriting record 1 changes those 146 bytes and nothing else, and
    // writing one field of it only that field's bytes.
    {
        RecordBlock block(file, 1, record, 1);
        ASSERT_EQ(block.count, 1u);
        std::memset(record, 0xAA, sizeof record);
        block.write(0);
        std::memset(record, 0xBB, sizeof record);
        block.writeBytes(0, 13, 61);
        block.release();
    }
    EXPECT_EQ(file.position(), 2u);
    file.close();
    EXPECT_EQ(ioResult, 0);
    Bytes expected = original;
    std::memset(expected.data() + 146, 0xAA, 146);
    std::memset(expected.data() + 146 + 13, 0xBB, 61);
    EXPECT_EQ(readFileBytes(scratch.file("base.DIR")), expected);
}

TEST_F(DataFiles, EmptyFileIsAtItsEndAtOnce) {
    writeFileBytes(scratch.file("extended.dat"), {});
    RecordFile file;
    file.open(scratch.file("extended.dat"), 204);
    EXPECT_TRUE(file.atEnd());
    std::uint8_t record[204];
    file.read(record);
    EXPECT_EQ(ioResult, 100);
}

// Blocks are read afresh under their lock; the end is found from the size
// last seen and looked at again there, so records appended meanwhile are
// read too, and a trailing piece still gives 100 after every whole record.
TEST_F(DataFiles, LockedBlocksFindRecordsAppendedMeanwhileAndAPieceGives100) {
    Bytes original = patternBytes(3 * 146, 7);
    std::string path = scratch.file("base.DIR");
    writeFileBytes(path, original);
    RecordFile file;
    file.open(path, 146);
    std::uint8_t block[128 * 146];
    ASSERT_FALSE(file.atEnd());
    std::uint8_t record[146];
    {
        RecordBlock first(file, file.position(), block, 128);
        ASSERT_EQ(first.count, 3u);
        EXPECT_EQ(std::memcmp(block, original.data(), original.size()), 0);
        std::memset(block + 146, 0xAA, 146);
        std::memcpy(record, block + 146, 146);
        first.write(1);
        first.release();
    }
    EXPECT_EQ(file.position(), 3u);
    EXPECT_TRUE(file.atEnd());
    ASSERT_EQ(ioResult, 0);

    Bytes appended = patternBytes(2 * 146 + 10, 9);
    Bytes grown = readFileBytes(path);
    grown.insert(grown.end(), appended.begin(), appended.end());
    writeFileBytes(path, grown);
    EXPECT_FALSE(file.atEnd());
    {
        RecordBlock second(file, file.position(), block, 128);
        ASSERT_EQ(second.count, 2u);
        EXPECT_EQ(std::memcmp(block, appended.data(), 2 * 146), 0);
    }  // given up unchecked on leaving
    EXPECT_FALSE(file.atEnd());  // the 10 bytes
    ASSERT_EQ(ioResult, 0);
    EXPECT_EQ(RecordBlock(file, file.position(), block, 128).count, 0u);
    EXPECT_EQ(ioResult, 100);
    ioResult = 0;
    file.close();
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(readFileBytes(path), grown);
    EXPECT_EQ(std::memcmp(grown.data() + 146, record, 146), 0);
}

// Another process holds a classic lock on record 2 and changes it before it
// lets go: the block is taken record by record up to it, record 2 is waited
// for and read with the other process's change.
TEST_F(DataFiles, ARecordLockedByAnotherProcessIsWaitedForAndReadAfresh) {
    std::string path = scratch.file("extended.dat");
    writeFileBytes(path, patternBytes(5 * 204, 3));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        int fd = ::open(path.c_str(), O_RDWR);
        struct flock range = {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 2 * 204;
        range.l_len = 204;
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &range) != 0) ::_exit(1);
        char byte = 'L';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (::pwrite(fd, "changed", 7, 2 * 204) != 7) ::_exit(3);
        ::_exit(0);  // the lock goes with the process
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    RecordFile file;
    file.open(path, 204);
    std::uint8_t block[128 * 204];
    ASSERT_FALSE(file.atEnd());
    auto blockAtPosition = [&] {
        RecordBlock taken(file, file.position(), block, 128);
        taken.release();
        return taken.count;
    };
    EXPECT_EQ(blockAtPosition(), 1u);  // record 0 alone
    EXPECT_EQ(blockAtPosition(), 1u);  // record 1 alone
    // Record 2 once let go: the change, written before, shows it waited.
    EXPECT_EQ(blockAtPosition(), 1u);
    EXPECT_EQ(std::memcmp(block, "changed", 7), 0);
    EXPECT_EQ(blockAtPosition(), 2u);  // the rest as one block
    EXPECT_TRUE(file.atEnd());
    file.close();
    EXPECT_EQ(ioResult, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Record numbers are 32 bits and byte offsets 64 bits: a record far past
// 4 GiB is written exactly at record number * record size (a sparse file).
TEST_F(DataFiles, RecordNumbersPast16BitsAndOffsetsPast4GiB) {
    const std::uint32_t farRecord = 30'000'000;  // byte offset 6,120,000,000
    const long long offset = static_cast<long long>(farRecord) * 204;
    int fd = ::open(scratch.file("extended.dat").c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    if (::ftruncate(fd, offset + 2 * 204) != 0) {
        ::close(fd);
        GTEST_SKIP() << "file system refuses a sparse file past 4 GiB";
    }
    ::close(fd);

    RecordFile file;
    file.open(scratch.file("extended.dat"), 204);
    file.seek(70'000);
    EXPECT_EQ(file.position(), 70'000u);
    file.seek(farRecord);
    EXPECT_EQ(file.position(), farRecord);
    std::uint8_t record[204];
    {
        RecordBlock block(file, farRecord, record, 1);
        ASSERT_EQ(block.count, 1u);
        std::memset(record, 'R', sizeof record);
        block.write(0);
        block.release();
    }
    EXPECT_EQ(file.position(), farRecord + 1);
    EXPECT_FALSE(file.atEnd());
    file.close();
    ASSERT_EQ(ioResult, 0);

    fd = ::open(scratch.file("extended.dat").c_str(), O_RDONLY);
    std::uint8_t back[206];
    ASSERT_EQ(::pread(fd, back, sizeof back, offset - 1), 206);
    ::close(fd);
    EXPECT_EQ(back[0], 0);
    for (int i = 1; i <= 204; ++i) ASSERT_EQ(back[i], 'R') << i;
    EXPECT_EQ(back[205], 0);
    // What a 32-bit offset would have hit stays empty.
    fd = ::open(scratch.file("extended.dat").c_str(), O_RDONLY);
    std::uint8_t wrapped = 1;
    ASSERT_EQ(::pread(fd, &wrapped, 1, offset & 0xFFFFFFFFLL), 1);
    ::close(fd);
    EXPECT_EQ(wrapped, 0);
}

}  // namespace
