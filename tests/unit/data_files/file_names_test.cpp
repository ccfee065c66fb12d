// File names: cut at the first NUL, the listing file name of a base, the
// whole composed name opened, write bits, and letter case.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "data_files_fixture.h"
#include "platform_files.h"
#include "record_file.h"
#include "record_layouts.h"

namespace {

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
    // for writing; it must not. Any one write bit, the group's or others'
    // too, leaves it writable for root; another user (here the owner) needs
    // the owner's bit, as the platform decides.
    struct ModeCase {
        mode_t mode;
        int codeForRoot;
    } cases[] = {
        {0444, 5}, {0400, 5}, {0000, 5}, {0555, 5},
        {0644, 0}, {0200, 0}, {0464, 0}, {0446, 0}, {0420, 0}, {0402, 0},
    };
    writeFileBytes(scratch.file("extended.dat"), patternBytes(204, 3));
    bool root = ::geteuid() == 0;
    for (const ModeCase& c : cases) {
        ioResult = 0;
        ASSERT_EQ(::chmod(scratch.file("extended.dat").c_str(), c.mode), 0);
        RecordFile file;
        file.open(scratch.file("extended.dat"), 204);
        int expected = root ? c.codeForRoot : (c.mode & 0600) == 0600 ? 0 : 5;
        EXPECT_EQ(ioResult, expected) << std::oct << "mode " << c.mode;
        EXPECT_EQ(file.isOpen, expected == 0) << std::oct << "mode " << c.mode;
        if (file.isOpen) file.close();
    }
    EXPECT_EQ(readFileBytes(scratch.file("extended.dat")), patternBytes(204, 3));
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
// that matches it ignoring ASCII letter case; of several such entries, the
// first in byte order (upper case before lower case), whatever the order of
// the directory listing.
TEST_F(DataFiles, FileNamesFallBackToAMatchIgnoringLetterCase) {
    ::mkdir(scratch.file("Files").c_str(), 0755);
    ::mkdir(scratch.file("Files/Sub").c_str(), 0755);
    writeFileText(scratch.file("FBASES.DAT"), "upper");
    writeFileText(scratch.file("extended.dat"), "exact");
    writeFileText(scratch.file("EXTENDED.DAT"), "other");
    writeFileText(scratch.file("Files/GAMES.dir"), "games");
    writeFileText(scratch.file("Files/Sub/Extended.Dat"), "deep!");
    writeFileText(scratch.file("\xC9t\xE9.DIR"), "high!");
    // Created in the other order, so the listing's order is not byte order.
    writeFileText(scratch.file("Tools.Dir"), "mixed");
    writeFileText(scratch.file("TOOLS.DIR"), "upper");
    writeFileText(scratch.file("tools.DIR"), "lower");
    ::mkdir(scratch.file("data").c_str(), 0755);
    ::mkdir(scratch.file("DATA").c_str(), 0755);
    writeFileText(scratch.file("data/x.dat"), "small");
    writeFileText(scratch.file("DATA/x.dat"), "CAPS!");
    struct CaseCase {
        std::string name;
        int code;
        std::string content;
    } cases[] = {
        {scratch.file("fbases.dat"), 0, "upper"},
        {scratch.file("extended.dat"), 0, "exact"},  // the exact name wins
        {scratch.file("EXTENDED.DAT"), 0, "other"},  // ... in either case
        {scratch.file("tools.dir"), 0, "upper"},     // neither exact: the first in byte order
        {scratch.file("Tools.Dir"), 0, "mixed"},
        {scratch.file("Data/x.dat"), 0, "CAPS!"},    // so for directories
        {scratch.file("data/x.dat"), 0, "small"},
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

}  // namespace
