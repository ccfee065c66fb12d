// desctidy-dump walks a library as the programs do and shows what it finds,
// going on past a file it cannot read: a listing file missing or empty, a
// piece after the last whole record, no extended.dat.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "library_files.h"
#include "processes.h"

namespace {

// Runs the dump program as a child process on small libraries built in scratch directories, then
// compares its exit status and both output streams with exact text. Each test writes the
// configuration and the record files first and starts the program from "/", so the library is
// found by the path argument alone. One library loses its files step by step between runs, another
// is shown under several locales, and pairs of directories are compared with each other.
TEST(Dump, ShowsEveryTextAndGoesOnPastFilesItCannotRead) {
    ScratchDirectory scratch;
    ::mkdir(scratch.file("lib").c_str(), 0777);
    // The data path is relative to the library's own directory: the program runs from "/" and must
    // still find scratch.path/lib.
    writeConfig(scratch.path, "lib/", '3');
    // GONE gets no listing file and EMPTY gets one of zero bytes, so the output must tell a
    // missing file from one without records.
    writeFileBytes(scratch.file("lib/fbases.dat"),
                   recordBytes(std::vector{makeFileBase("ONE", 0), makeFileBase("GONE", 1), makeFileBase("EMPTY", 2)}));
    Bytes one = recordBytes(std::vector{makeDirEntry("  first", 0), makeDirEntry("SECOND", 1)});
    one.insert(one.end(), 10, 0xEE);  // a piece after the last whole record
    writeFileBytes(scratch.file("lib/ONE.DIR"), one);
    writeFileBytes(scratch.file("lib/EMPTY.DIR"), {});
    // Three lines are given, yet the record is shown with four: #1.4 is the unset one and prints
    // as an empty text.
    writeFileBytes(scratch.file("lib/extended.dat"), recordBytes(std::vector{makeExtended({"a line", "", "x"})}));

    ProcessResult shown = runWithoutTerminal({DUMP_PROGRAM, scratch.path}, "/");
    EXPECT_EQ(shown.exitStatus, 0) << shown.standardError;
    // Listings follow the order of fbases.dat, not of the alphabet, and leading spaces stay inside
    // the quotes.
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
    // Unlike a missing listing, a missing extended.dat gets no heading at all.
    ProcessResult withoutExtended = runWithoutTerminal({DUMP_PROGRAM, scratch.path}, "/");
    EXPECT_EQ(withoutExtended.exitStatus, 0);
    EXPECT_EQ(withoutExtended.standardOutput.find("extended.dat"), std::string::npos);

    ::unlink(scratch.file("lib/fbases.dat").c_str());
    // Without fbases.dat there are no listing names to walk, so this absence does end the run with
    // status 1.
    ProcessResult withoutBases = runWithoutTerminal({DUMP_PROGRAM, scratch.path}, "/");
    EXPECT_EQ(withoutBases.exitStatus, 1);
    EXPECT_EQ(withoutBases.standardError, "desctidy-dump: cannot read " + scratch.path + "/lib/fbases.dat\n");
}

// The texts in the locale's charset, as the preview prints them.
TEST(Dump, PrintsInTheLocalesCharset) {
    ScratchDirectory scratch;
    writeConfig(scratch.path, "", '3');
    writeFileBytes(scratch.file("fbases.dat"), recordBytes(std::vector{makeFileBase("ONE", 0)}));
    // These are code page 437 bytes: 82 is é, and C9 CD BB are a double-lined corner, bar and
    // corner. The CP437 case therefore expects them back unchanged.
    writeFileBytes(scratch.file("ONE.DIR"), recordBytes(std::vector{makeDirEntry("caf\x82 \xC9\xCD\xBB", 0)}));
    struct Case {
        const char* locale;
        std::string line;
    };
    // What a charset's case cannot show falls back to ASCII: ISO-8859-1 keeps é as E9 but draws
    // the box as +-+. The literals are split after \xAB and \xAE because a hex escape would
    // otherwise swallow the letters "caf" as further digits.
    const Case cases[] = {
        {"LC_ALL=C", "  #1     \u00ABcaf\u00E9 \u2554\u2550\u2557\u00BB\n"},
        {"LC_ALL=xx_XX.ISO-8859-1", "  #1     \xAB" "caf\xE9 +-+\xBB\n"},
        {"LC_ALL=xx_XX.KOI8-R", "  #1     <cafe +-+>\n"},
        {"LC_ALL=xx_XX.CP437", "  #1     \xAE" "caf\x82 \xC9\xCD\xBB\xAF\n"},
    };
    for (const Case& c : cases) {
        // env sets LC_ALL for the child only, so the test process keeps its own locale.
        ProcessResult shown = runWithoutTerminal({"/usr/bin/env", c.locale, DUMP_PROGRAM, scratch.path}, "/");
        EXPECT_EQ(shown.exitStatus, 0) << c.locale;
        EXPECT_EQ(shown.standardOutput, "\nONE.DIR\n" + c.line) << c.locale;
    }
}


// Two libraries of another shape are refused with the first place where
// they part: a file of another name, another number of records, a missing
// file, a file only one of them has.
TEST(Dump, TwoLibrariesOfAnotherShapeAreRefusedWithWhereTheyDiffer) {
    // A library of the bases `names`, each of `records` descriptions, and
    // `extended` records of extended.dat (none: no file).
    auto write = [](const std::string& directory, const std::vector<const char*>& names, int records,
                    int extended) {
        ::mkdir(directory.c_str(), 0777);
        writeConfig(directory, "", '3');
        std::vector<FileBaseRecord> bases;
        for (const char* name : names) {
            bases.push_back(makeFileBase(name, 0));
            // Every record is the same text, so two libraries written with equal arguments have
            // equal listings.
            writeFileBytes(directory + "/" + name + ".DIR",
                           recordBytes(std::vector<DirEntryRecord>(static_cast<std::size_t>(records),
                                                                   makeDirEntry("text", 0))));
        }
        writeFileBytes(directory + "/fbases.dat", recordBytes(bases));
        // Zero leaves the file out instead of writing an empty one, which the "only in the first"
        // case relies on.
        if (extended > 0) {
            writeFileBytes(directory + "/extended.dat",
                           recordBytes(std::vector<ExtendedRecord>(static_cast<std::size_t>(extended),
                                                                   makeExtended({"a line"}))));
        }
    };
    struct Case {
        std::function<void(const std::string&)> second;
        std::string difference;  // empty: the same shape
    } cases[] = {
        {[&](const std::string& d) { write(d, {"ONE", "TWO"}, 2, 1); }, ""},
        {[&](const std::string& d) { write(d, {"ONE", "TWO"}, 1, 1); }, "ONE.DIR has 2 records in the first and 1 record in the second"},
        {[&](const std::string& d) { write(d, {"ONE", "TOO"}, 2, 1); }, "file 2 is TWO.DIR in the first and TOO.DIR in the second"},
        {[&](const std::string& d) { write(d, {"ONE", "TWO"}, 2, 3); }, "extended.dat has 1 record in the first and 3 records in the second"},
        {[&](const std::string& d) { write(d, {"ONE", "TWO"}, 2, 0); }, "extended.dat is only in the first"},
        {[&](const std::string& d) {
             // The listing is deleted after a full write, so fbases.dat still names TWO.
             write(d, {"ONE", "TWO"}, 2, 1);
             ::unlink((d + "/TWO.DIR").c_str());
         },
         "TWO.DIR has 2 records in the first and is missing in the second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.difference);
        // A fresh directory for each case keeps an extended.dat of an earlier case from staying
        // behind where none is wanted.
        ScratchDirectory scratch;
        write(scratch.file("first"), {"ONE", "TWO"}, 2, 1);
        c.second(scratch.file("second"));
        ProcessResult shown = runWithoutTerminal({DUMP_PROGRAM, scratch.file("first"), scratch.file("second")}, "/");
        if (c.difference.empty()) {
            EXPECT_EQ(shown.exitStatus, 0) << shown.standardError;
            // Two listings of 2 records give 4 texts, and one extended record of 4 lines gives 4
            // more: 8 in all.
            EXPECT_NE(shown.standardOutput.find("0 of 8 texts changed"), std::string::npos) << shown.standardOutput;
            continue;
        }
        EXPECT_EQ(shown.exitStatus, 1);
        // Nothing may be shown before the refusal, even when the difference lies in the last file.
        EXPECT_EQ(shown.standardOutput, "");
        EXPECT_EQ(shown.standardError, "desctidy-dump: the two libraries differ in shape: " + c.difference + "\n");
    }
}

}  // namespace
