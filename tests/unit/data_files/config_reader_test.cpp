// The configuration reader and the text reader under it, on real files:
// line ends, Ctrl-Z, the 128-byte blocks, and their open and read codes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "data_files_fixture.h"
#include "config.h"
#include "text_file.h"

namespace {

struct ConfigCase {
    const char* what;
    std::string content;
    std::string dataPath;
    int caseMode;
};

// Parentheses matter here: with braces, the count and the character would be taken as a list of
// two characters.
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

// `readConfig` is given no path, so each case runs inside the scratch directory, where its content
// replaces the previous file. `ioResult` is not cleared between cases: a code left by one would
// also show up in those after it.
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

// The file does hold a second line, so the path must come out the same when that line is not asked
// for.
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

// A directory would open for reading; it is refused at the open: 5.
TEST_F(DataFiles, TextFileOnADirectoryFailsAtTheOpen) {
    ::mkdir(scratch.file("desctidy.cfg").c_str(), 0755);
    // The code 5 is still pending at the `readChar`, which answers 26 just as at the end of the
    // data; only `ioResult` tells the two apart.
    TextFile file;
    file.open(scratch.file("desctidy.cfg"));
    EXPECT_EQ(ioResult, 5);
    EXPECT_FALSE(file.isOpen);
    EXPECT_EQ(file.readChar(), 26);
}

// A missing file in an existing directory gives 2, a missing directory on the way gives 3. The
// code is cleared in between so that the second check sees only the second open.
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

}  // namespace
