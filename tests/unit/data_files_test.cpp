// The data-file layer on real files: the configuration reader, record files
// and their result codes, file names, and the platform failure table.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "check_sites.h"
#include "config.h"
#include "data_layer_hooks.h"
#include "io_result.h"
#include "library_files.h"
#include "platform_files.h"
#include "processes.h"
#include "record_file.h"
#include "record_layouts.h"
#include "text_file.h"

namespace {

// Each test starts and ends with no pending result code.
class DataFiles : public ::testing::Test {
protected:
    void SetUp() override { ioResult = 0; }
    void TearDown() override { ioResult = 0; }
    ScratchDirectory scratch;
};

// Runs `body` in the current directory `directory`, then returns.
void inDirectory(const std::string& directory, const std::function<void()>& body) {
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(directory.c_str()), 0);
    body();
    ASSERT_EQ(::chdir(previous), 0);
}

// Runs `operation` in a forked child that has switched to the user nobody
// (root ignores file permissions) and returns the ioResult it left, or -1.
int resultCodeAsNobody(const std::function<void()>& operation) {
    pid_t child = ::fork();
    if (child == 0) {
        if (!dropToNobody()) ::_exit(250);
        ioResult = 0;
        operation();
        ::_exit(ioResult > 249 ? 249 : ioResult);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---------------------------------------------------------------- config

struct ConfigCase {
    const char* what;
    std::string content;
    std::string dataPath;
    int caseMode;
};

std::string repeated(char c, std::size_t count) { return std::string(count, c); }

// Line 1 of 127 characters: its CR is the last byte of the first 128-byte
// block and its LF the first byte of the next.
std::string crLfAcrossBlocks() { return repeated('p', 127) + "\r\n2\r\n"; }

const ConfigCase configCases[] = {
    {"CR LF lines", "/srv/bbs/files/\r\n1\r\n", "/srv/bbs/files/", '1'},
    {"CR only lines", "lib/\r3\r", "lib/", '3'},
    {"bare LF is an ordinary character", "lib/\n1\n", "lib/\n1\n", 26},
    {"bare LF, then a CR later", "a\nb\r\n4\r\n", "a\nb", '4'},
    {"LF before a CR LF line 2", "lib/\r\n\n4\r\n", "lib/", '\n'},
    {"Ctrl-Z in line 1 ends it and is read as the case rule", "ab\x1A" "cd\r\n3\r\n", "ab", 26},
    {"Ctrl-Z as first byte of line 2", "lib/\r\n\x1A", "lib/", 26},
    {"NUL is copied", std::string("a\0b\r\n2\r\n", 8), std::string("a\0b", 3), '2'},
    {"100 characters: the first 80, line 2 still line 2", repeated('x', 100) + "\r\n4\r\n",
     repeated('x', 80), '4'},
    {"exactly 80 characters", repeated('y', 80) + "\r\n2\r\n", repeated('y', 80), '2'},
    {"CR LF split by the 128-byte block boundary", crLfAcrossBlocks(), repeated('p', 80), '2'},
    {"one line with line end", "lib/\r\n", "lib/", 26},
    {"one line without line end", "lib/", "lib/", 26},
    {"empty line 2", "lib/\r\n\r\n", "lib/", 13},
    {"empty line 2 without LF", "lib/\r\r", "lib/", 13},
    {"empty file", "", "", 26},
    {"empty line 1", "\r\n3\r\n", "", '3'},
    {"leading blanks kept, extra lines ignored", "  lib/ \r\n1st\r\nmore\r\n", "  lib/ ", '1'},
};

TEST_F(DataFiles, ConfigReaderFollowsTheLineRules) {
    for (const ConfigCase& c : configCases) {
        writeFileText(scratch.file("desctidy.cfg"), c.content);
        Config config;
        inDirectory(scratch.path, [&] { config = readConfig(ConfigLines::DataPathAndCaseMode); });
        EXPECT_EQ(ioResult, 0) << c.what;
        EXPECT_EQ(config.dataPath.text(), c.dataPath) << c.what;
        EXPECT_EQ(config.caseMode, c.caseMode) << c.what;
    }
}

TEST_F(DataFiles, ConfigReaderWithoutCaseModeReadsLineOneOnly) {
    writeFileText(scratch.file("desctidy.cfg"), "lib/\r\n3\r\n");
    Config config;
    inDirectory(scratch.path, [&] { config = readConfig(ConfigLines::DataPathOnly); });
    EXPECT_EQ(config.dataPath.text(), "lib/");
}

TEST_F(DataFiles, TextReadsDoNothingWhileAResultIsPending) {
    writeFileText(scratch.file("notes.txt"), "text\r\nmore");
    TextFile file;
    file.open(scratch.file("notes.txt"));
    ASSERT_EQ(ioResult, 0);
    ioResult = 100;
    EXPECT_EQ(file.readString(80).length, 0);
    EXPECT_EQ(file.readChar(), 26);
    file.skipLine();
    ioResult = 0;
    EXPECT_EQ(file.readString(80).text(), "text");
}

// A directory opens for reading, but reading it is refused: 5.
TEST_F(DataFiles, TextFileOnADirectoryFailsAtTheRead) {
    ::mkdir(scratch.file("desctidy.cfg").c_str(), 0755);
    TextFile file;
    file.open(scratch.file("desctidy.cfg"));
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(file.readString(80).length, 0);
    EXPECT_EQ(ioResult, 5);
    EXPECT_EQ(file.readChar(), 26);
}

TEST_F(DataFiles, TextFileOpenCodes) {
    TextFile missing;
    missing.open(scratch.file("desctidy.cfg"));
    EXPECT_EQ(ioResult, 2);
    EXPECT_FALSE(missing.isOpen);
    ioResult = 0;
    TextFile noDirectory;
    noDirectory.open(scratch.file("absent/desctidy.cfg"));
    EXPECT_EQ(ioResult, 3);
}

// ---------------------------------------------------------------- records

Bytes patternBytes(std::size_t count, int seed) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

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

// ---------------------------------------------------------------- names

TEST(FileNames, AreTakenWholeUpToTheFirstNul) {
    struct NameCase {
        std::string given;
        std::string taken;
    } cases[] = {
        {"fbases.dat", "fbases.dat"},
        {std::string("lib/\0fbases.dat", 15), "lib/"},
        {std::string(75, 'p') + "fbases.dat", std::string(75, 'p') + "fbases.dat"},
        {std::string(80, 'p') + "ABCDEFGH.DIR", std::string(80, 'p') + "ABCDEFGH.DIR"},
        {std::string(255, 'q'), std::string(fileNameCapacity, 'q')},
        {"", ""},
    };
    for (const NameCase& c : cases) {
        char name[fileNameCapacity + 1];
        std::memset(name, '#', sizeof name);
        cutFileName(c.given, name);
        EXPECT_EQ(std::string(name), c.taken);
    }
}

TEST_F(DataFiles, OpensTheWholeComposedName) {
    // A data path that brings the name past 79 characters: the file opened
    // is the one named, not one named by the first 79 characters.
    std::string dataPath = scratch.path + "/";
    dataPath += std::string(75 - dataPath.size(), 'L') + "/";
    ASSERT_EQ(dataPath.size(), 76u);
    std::filesystem::create_directory(dataPath);
    writeFileBytes(dataPath + "exte", patternBytes(10, 7));
    writeFileBytes(dataPath + "extended.dat", patternBytes(10, 9));
    RecordFile file;
    file.open(dataPath + "extended.dat", 10);
    ASSERT_EQ(ioResult, 0);
    EXPECT_EQ(std::string(file.name), dataPath + "extended.dat");
    std::uint8_t record[10];
    file.read(record);
    EXPECT_EQ(Bytes(record, record + 10), patternBytes(10, 9));
    file.close();

    writeFileBytes(scratch.file("short"), patternBytes(10, 8));
    RecordFile cutAtNul;
    cutAtNul.open(scratch.file("short") + std::string("\0.DIR", 5), 10);
    EXPECT_EQ(ioResult, 0);
    cutAtNul.read(record);
    EXPECT_EQ(Bytes(record, record + 10), patternBytes(10, 8));
}

TEST_F(DataFiles, FileWithoutWriteBitsIsAccessDeniedAlsoForRoot) {
    // chmod a-w is the operator's read-only mark. Root could open the file
    // for writing; it must not. (Run as another user, the platform refuses
    // it already; the result is the same.)
    writeFileBytes(scratch.file("extended.dat"), patternBytes(204, 3));
    ::chmod(scratch.file("extended.dat").c_str(), 0444);
    RecordFile file;
    file.open(scratch.file("extended.dat"), 204);
    EXPECT_EQ(ioResult, 5);
    EXPECT_FALSE(file.isOpen);

    // One write bit is enough to be writable (root, or the owner).
    ioResult = 0;
    ::chmod(scratch.file("extended.dat").c_str(), 0644);
    file.open(scratch.file("extended.dat"), 204);
    EXPECT_EQ(ioResult, 0);
    file.close();
}

TEST(FileNames, ListingFileNameIsDirNamePlusDirCutTo12) {
    struct NameCase {
        std::string dirName;
        std::string listing;
    } cases[] = {
        {"", ".DIR"},
        {"games", "games.DIR"},
        {"UTILS123", "UTILS123.DIR"},
        {"ninechars", "ninechars.DI"},
        {"tencharsxx", "tencharsxx.D"},
        {"elevenchars", "elevenchars."},
        {"twelvecharsx", "twelvecharsx"},
        {"fifteencharsxyz", "fifteenchars"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(listingFileName(makeFileBase(c.dirName)).text(), c.listing) << c.dirName;
    }
    // A length byte above 12 reads 12 characters, never further.
    FileBaseRecord record = makeFileBase("abcdefghijklmnop");
    record.bytes[FileBaseRecord::dirNameLengthOffset] = 255;
    EXPECT_EQ(listingFileName(record).text(), "abcdefghijkl");
}

// Libraries copied from DOS often have upper- or mixed-case names: a name is
// opened exactly as composed when such a file exists, otherwise the entry
// that matches it ignoring ASCII letter case.
TEST_F(DataFiles, FileNamesFallBackToAMatchIgnoringLetterCase) {
    ::mkdir(scratch.file("Files").c_str(), 0755);
    ::mkdir(scratch.file("Files/Sub").c_str(), 0755);
    writeFileText(scratch.file("FBASES.DAT"), "upper");
    writeFileText(scratch.file("extended.dat"), "exact");
    writeFileText(scratch.file("EXTENDED.DAT"), "other");
    writeFileText(scratch.file("Files/GAMES.dir"), "games");
    writeFileText(scratch.file("Files/Sub/Extended.Dat"), "deep!");
    writeFileText(scratch.file("\xC9t\xE9.DIR"), "high!");
    struct CaseCase {
        std::string name;
        int code;
        std::string content;
    } cases[] = {
        {scratch.file("fbases.dat"), 0, "upper"},
        {scratch.file("extended.dat"), 0, "exact"},  // the exact name wins
        {scratch.file("files/games.DIR"), 0, "games"},
        {scratch.file("FILES/SUB/extended.dat"), 0, "deep!"},
        {scratch.file("\xC9t\xE9.dir"), 0, "high!"},
        {scratch.file("\xE9t\xE9.DIR"), 2, ""},  // bytes above 127 have no case
        {scratch.file("files/missing.DIR"), 2, ""},  // the directory matched: file not found
        {scratch.file("nothere/games.DIR"), 3, ""},
        {scratch.file("FBASES.DA"), 2, ""},
    };
    for (const CaseCase& c : cases) {
        ioResult = 0;
        RecordFile file;
        file.open(c.name, 5);
        EXPECT_EQ(ioResult, c.code) << c.name;
        if (c.code != 0) continue;
        std::uint8_t record[5];
        file.read(record);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 5), c.content) << c.name;
        file.close();
    }
}

// ---------------------------------------------------------------- codes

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
        {EIO, Op::Read, true, 161},    {EIO, Op::Write, true, 160},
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

// ------------------------------------------------------------ hooks

// The moments the data layer announces to whatever shows the screen, here
// recorded by plain functions: no console is linked into this test.
std::string announced;
void (*givenLockUp)() = nullptr;

DataLayerHooks recordingHooks() {
    DataLayerHooks hooks;
    hooks.beforeBlockingCall = [] { announced += "call "; };
    hooks.whileWaitingForLock = [] { announced += "wait "; };
    hooks.lockTaken = [](void (*giveUpLock)()) {
        announced += "taken ";
        givenLockUp = giveUpLock;
    };
    hooks.lockGivenUp = [] { announced += "given-up "; };
    hooks.beforeStop = [] {
        announced += "stop ";
        if (givenLockUp != nullptr) givenLockUp();
    };
    hooks.writeReportLine = [](std::string_view line) {
        announced += std::string(line) + "|";
        std::fputs(announced.c_str(), stderr);
    };
    return hooks;
}

// Opens and closes announce a blocking call; a lock is announced when the
// first block is taken and when the last is given up, on every path; a
// read-only look takes none.
TEST_F(DataFiles, HooksAnnounceBlockingCallsAndLocks) {
    std::string path = scratch.file("extended.dat");
    writeFileBytes(path, patternBytes(3 * 204, 5));
    announced.clear();
    installDataLayerHooks(recordingHooks());
    std::uint8_t records[3 * 204];
    {
        RecordFile file;
        file.open(path, 204);
        {
            RecordBlock outer(file, 0, records, 1);
            RecordBlock inner(file, 2, records + 204, 1);
            inner.release();
            announced += "| ";
        }  // the outer one given up by leaving its scope
        { RecordBlock failed(file, 3, records, 1); }  // nothing left: no lock kept
        ioResult = 0;
        RecordBlock leftOpen(file, 1, records, 1);
        file.close();  // gives the block up first
        RecordFile look;
        look.open(path, 204, RecordAccess::ReadOnly);
        RecordBlock read(look, 0, records, 3);
        EXPECT_EQ(read.count, 3u);
        read.release();
        look.close();
    }
    installDataLayerHooks(DataLayerHooks{});
    EXPECT_EQ(ioResult, 0);
    EXPECT_EQ(announced, "call taken | given-up taken given-up taken given-up call call call ");
}

// A stop while a block is held: the stop's hook gives the lock up before
// the report line is written.
TEST_F(DataFiles, AStopWithABlockHeldGivesTheLockUpBeforeTheReportLine) {
    std::string path = scratch.file("extended.dat");
    writeFileBytes(path, patternBytes(204, 5));
    EXPECT_EXIT(
        {
            announced.clear();
            installDataLayerHooks(recordingHooks());
            RecordFile file;
            file.open(path, 204);
            std::uint8_t record[204];
            RecordBlock block(file, 0, record, 1);
            ioResult = 5;
            checkIo(CheckSite::CleaningListingWrite);
        },
        ::testing::ExitedWithCode(5), "^call taken stop given-up Runtime error 005 at 0002:002D\\.\\|");
}
