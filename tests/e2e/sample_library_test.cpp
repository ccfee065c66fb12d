// The sample library generator and the committed sample library it made.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "library_files.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;

// The arguments examples/sample-library was made with; after a deliberate
// change of the generator, remake it with
//   build/bin/make_library examples/sample-library <these arguments>
const std::vector<std::string> sampleArguments = {
    "--bases", "4", "--records-per-base", "12", "--extended", "10",
    "--seed", "1", "--data-path", "files/", "--case-mode", "1",
};

// The exit status is handed back unchecked, so one helper serves both the runs that must succeed
// and those that must fail. The program runs in /, so a relative directory would be resolved from
// there and not from the test's own directory.
ProcessResult makeLibrary(const std::string& directory, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {MAKE_LIBRARY_PROGRAM, directory};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runWithoutTerminal(argv, "/");
}

// Every file under `root` by its relative path, with its bytes.
std::map<std::string, Bytes> filesUnder(const std::string& root) {
    // Keys are relative to the root, so trees in different places compare equal with == when their
    // names and bytes match. Directories get no entry, so an empty one makes no difference.
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).string()] = readFileBytes(entry.path().string());
        }
    }
    return files;
}

TEST(SampleLibrary, GeneratorStillMakesTheCommittedFilesByteForByte) {
    ScratchDirectory scratch;
    ProcessResult made = makeLibrary(scratch.file("sample"), sampleArguments);
    ASSERT_EQ(made.exitStatus, 0) << made.standardError;
    std::map<std::string, Bytes> generated = filesUnder(scratch.file("sample"));
    std::map<std::string, Bytes> committed = filesUnder(SAMPLE_LIBRARY_DIRECTORY);
    // Equal counts, with each committed path then found among the generated ones, mean the two
    // sets of names are the same; the loop alone would miss an extra generated file.
    ASSERT_EQ(generated.size(), committed.size());
    for (const auto& [path, bytes] : committed) {
        auto found = generated.find(path);
        // This has to stop the test, since the next line dereferences the iterator.
        ASSERT_NE(found, generated.end()) << path << " is not generated";
        EXPECT_TRUE(found->second == bytes) << path << " differs from the generator's output";
    }
}

TEST(SampleLibrary, GeneratorWritesTheRequestedShapeDeterministically) {
    ScratchDirectory scratch;
    std::vector<std::string> arguments = {"--bases", "3", "--records-per-base", "5",
                                          "--extended", "2", "--seed", "7", "--case-mode", "4"};
    ASSERT_EQ(makeLibrary(scratch.file("a"), arguments).exitStatus, 0);
    ASSERT_EQ(makeLibrary(scratch.file("b"), arguments).exitStatus, 0);
    // Index 7 is the value after --seed, so the third run differs from the first two in the seed
    // alone. Reordering the list above would change another argument here.
    arguments[7] = "8";
    ASSERT_EQ(makeLibrary(scratch.file("c"), arguments).exitStatus, 0);
    std::map<std::string, Bytes> a = filesUnder(scratch.file("a"));
    EXPECT_TRUE(a == filesUnder(scratch.file("b")));
    EXPECT_FALSE(a == filesUnder(scratch.file("c")));
    EXPECT_EQ(a["desctidy.cfg"], (Bytes{'\r', '\n', '4', '\r', '\n'}));  // empty data path
    // Records have a fixed size, so the file size gives their number: 3 bases of 237 bytes make
    // 711.
    EXPECT_EQ(a["fbases.dat"].size(), 3u * 237);
    EXPECT_EQ(a["extended.dat"].size(), 2u * 204);
    // The configuration, fbases.dat, extended.dat and one listing for each of the 3 bases. The
    // count comes before the listings are looked up, because operator[] would add a missing name
    // to the map.
    EXPECT_EQ(a.size(), 6u);
    for (const char* listing : {"GAMES.DIR", "utils.DIR", "Comms.DIR"}) {
        EXPECT_EQ(a[listing].size(), 5u * 146) << listing;
    }
    // No extended.dat records: an empty file, not a failure.
    ProcessResult empty = makeLibrary(scratch.file("e"), {"--bases", "1", "--records-per-base", "40", "--extended", "0"});
    ASSERT_EQ(empty.exitStatus, 0) << empty.standardError;
    EXPECT_EQ(filesUnder(scratch.file("e"))["extended.dat"].size(), 0u);
    // An option without its value, then an option the generator does not know.
    EXPECT_NE(makeLibrary(scratch.file("d"), {"--bases"}).exitStatus, 0);
    EXPECT_NE(makeLibrary(scratch.file("d"), {"--bogus", "1"}).exitStatus, 0);
}

// --help is asked for: the usage on standard output and 0, nothing made;
// wrong arguments give it on standard error and 2.
TEST(SampleLibrary, GeneratorHelpGoesToStandardOutput) {
    ScratchDirectory scratch;
    // Run inside the scratch directory, so that a file made there by mistake shows up in the
    // is_empty check.
    ProcessResult help = runWithoutTerminal({MAKE_LIBRARY_PROGRAM, "--help"}, scratch.path);
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.standardOutput.starts_with("usage: make_library <directory>")) << help.standardOutput;
    EXPECT_EQ(help.standardError, "");
    EXPECT_TRUE(fs::is_empty(scratch.path));
    ProcessResult wrong = runWithoutTerminal({MAKE_LIBRARY_PROGRAM, "--bogus"}, scratch.path);
    EXPECT_EQ(wrong.exitStatus, 2);
    EXPECT_EQ(wrong.standardOutput, "");
    // Both streams must carry the same text, so an error line added before the usage would fail
    // here.
    EXPECT_EQ(wrong.standardError, help.standardOutput);
}

// What the README's first command shows: desctidy on a copy of the sample.
TEST(SampleLibrary, DesctidyCleansACopyAndASecondRunChangesNothing) {
    ScratchDirectory scratch;
    // The contents go straight into the scratch directory, which then holds files/ as the sample
    // does. The committed sample stays as it is for the comparison below.
    fs::copy(SAMPLE_LIBRARY_DIRECTORY, scratch.path, fs::copy_options::recursive);
    ProcessResult first = runWithoutTerminal({DESCTIDY_PROGRAM}, scratch.path);
    ASSERT_EQ(first.exitStatus, 0) << first.standardOutput;
    std::map<std::string, Bytes> cleaned = filesUnder(scratch.path);
    std::map<std::string, Bytes> committed = filesUnder(SAMPLE_LIBRARY_DIRECTORY);
    // The list of bases must come through untouched, while a listing and extended.dat must differ,
    // which shows that the run had something to clean.
    EXPECT_TRUE(cleaned["files/fbases.dat"] == committed["files/fbases.dat"]);
    EXPECT_FALSE(cleaned["files/GAMES.DIR"] == committed["files/GAMES.DIR"]);
    EXPECT_FALSE(cleaned["files/extended.dat"] == committed["files/extended.dat"]);
    // Texts are changed within their records, so no file may grow or shrink.
    for (const auto& [path, bytes] : committed) EXPECT_EQ(cleaned[path].size(), bytes.size()) << path;

    ProcessResult second = runWithoutTerminal({DESCTIDY_PROGRAM}, scratch.path);
    ASSERT_EQ(second.exitStatus, 0);
    // Whole maps are compared, so a file added by the second run would fail this as well as a
    // changed byte.
    EXPECT_TRUE(filesUnder(scratch.path) == cleaned);
}

}  // namespace
