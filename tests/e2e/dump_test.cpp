// desctidy-dump walks a library as the programs do and shows what it finds,
// going on past a file it cannot read: a listing file missing or empty, a
// piece after the last whole record, no extended.dat.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "library_files.h"
#include "processes.h"

namespace {

// Builds small libraries in scratch directories, runs the dump program on them as a child process,
// and compares its exit status and output. The first test runs it three times on one directory,
// deleting a file before the second and third runs, so each run depends on what the earlier steps
// left. The second keeps one library and varies only the locale.
TEST(Dump, ShowsEveryTextAndGoesOnPastFilesItCannotRead) {
    ScratchDirectory scratch;
    ::mkdir(scratch.file("lib").c_str(), 0777);
    writeConfig(scratch.path, "lib/", '3');
    // GONE gets no listing file below, which is what makes the dump print "(missing)" for it.
    writeFileBytes(scratch.file("lib/fbases.dat"),
                   recordBytes(std::vector{makeFileBase("ONE", 0), makeFileBase("GONE", 1), makeFileBase("EMPTY", 2)}));
    Bytes one = recordBytes(std::vector{makeDirEntry("  first", 0), makeDirEntry("SECOND", 1)});
    one.insert(one.end(), 10, 0xEE);  // a piece after the last whole record
    writeFileBytes(scratch.file("lib/ONE.DIR"), one);
    writeFileBytes(scratch.file("lib/EMPTY.DIR"), {});
    // Three texts go in but four rows are expected: the unused fourth shows as an empty «», like
    // the blank second.
    writeFileBytes(scratch.file("lib/extended.dat"), recordBytes(std::vector{makeExtended({"a line", "", "x"})}));

    ProcessResult shown = runWithoutTerminal({DUMP_PROGRAM, scratch.path}, "/");
    EXPECT_EQ(shown.exitStatus, 0) << shown.standardError;
    EXPECT_EQ(shown.standardOutput,
              "\nONE.DIR\n"
              "  #1     «  first»\n"
              "  #2     «SECOND»\n"
              "\nGONE.DIR  (missing)\n"
              "\nEMPTY.DIR  (no records)\n"
              "\nextended.dat\n"
              "  #1.1   «a line»\n"
              "  #1.2   «»\n"
              "  #1.3   «x»\n"
              "  #1.4   «»\n");

    ::unlink(scratch.file("lib/extended.dat").c_str());
    // A missing extended.dat drops its whole section, heading included, and the status stays 0.
    ProcessResult withoutExtended = runWithoutTerminal({DUMP_PROGRAM, scratch.path}, "/");
    EXPECT_EQ(withoutExtended.exitStatus, 0);
    EXPECT_EQ(withoutExtended.standardOutput.find("extended.dat"), std::string::npos);

    ::unlink(scratch.file("lib/fbases.dat").c_str());
    // Without fbases.dat the run fails with status 1 and names the path on standard error.
    ProcessResult withoutBases = runWithoutTerminal({DUMP_PROGRAM, scratch.path}, "/");
    EXPECT_EQ(withoutBases.exitStatus, 1);
    EXPECT_EQ(withoutBases.standardError, "desctidy-dump: cannot read " + scratch.path + "/lib/fbases.dat\n");
}

// The texts in the locale's charset, as the preview prints them.
TEST(Dump, PrintsInTheLocalesCharset) {
    ScratchDirectory scratch;
    writeConfig(scratch.path, "", '3');
    writeFileBytes(scratch.file("fbases.dat"), recordBytes(std::vector{makeFileBase("ONE", 0)}));
    // In CP437 these bytes are é and the box corner, line and corner ╔═╗.
    writeFileBytes(scratch.file("ONE.DIR"), recordBytes(std::vector{makeDirEntry("caf\x82 \xC9\xCD\xBB", 0)}));
    struct Case {
        const char* locale;
        std::string line;
    };
    const Case cases[] = {
        {"LC_ALL=C", "  #1     \u00ABcaf\u00E9 \u2554\u2550\u2557\u00BB\n"},
        {"LC_ALL=xx_XX.ISO-8859-1", "  #1     \xAB" "caf\xE9 +-+\xBB\n"},
        {"LC_ALL=xx_XX.KOI8-R", "  #1     <cafe +-+>\n"},
        {"LC_ALL=xx_XX.CP437", "  #1     \xAE" "caf\x82 \xC9\xCD\xBB\xAF\n"},
    };
    for (const Case& c : cases) {
        // env sets LC_ALL for the child alone, so cases don't affect each other.
        ProcessResult shown = runWithoutTerminal({"/usr/bin/env", c.locale, DUMP_PROGRAM, scratch.path}, "/");
        EXPECT_EQ(shown.exitStatus, 0) << c.locale;
        EXPECT_EQ(shown.standardOutput, "\nONE.DIR\n" + c.line) << c.locale;
    }
}

}  // namespace
