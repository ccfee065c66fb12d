// The built desctidy, run as from cron (no terminal), on temporary libraries:
// byte-exact results, every way a run can fail, and large files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "library_files.h"
#include "processes.h"

namespace {

// ------------------------------------------------------------ helpers

// A record with a cleaned text stored the way a field is rewritten: the
// length byte and the new characters; every other byte as it was.
DirEntryRecord withDescription(DirEntryRecord record, std::string_view cleaned) {
    // The offsets are those of the 146-byte record: the length byte at 13, the text from 14.
    // Cleaning "  hello world" (13 characters) to "HELLO WORLD" (11) sets byte 13 to 11 and
    // rewrites bytes 14 to 24; bytes 25 and 26 keep the old "ld". Expecting zeros or spaces there
    // would fail the byte-exact comparisons.
    auto* raw = reinterpret_cast<std::uint8_t*>(&record);
    raw[13] = static_cast<std::uint8_t>(cleaned.size());
    // An empty text copies nothing, so a description of three spaces cleaned to "" differs from
    // its original in the length byte alone.
    std::memcpy(raw + 14, cleaned.data(), cleaned.size());
    return record;
}

// Line i starts at byte 51 * i: one length byte, then room for 50 characters. Lines past the end
// of `cleaned` stay as they are, so a caller may name only the leading ones. The helper checks no
// length: a text over 50 characters would run into the next line, and a fifth text would leave the
// 204-byte record.
ExtendedRecord withLines(ExtendedRecord record, const std::vector<std::string>& cleaned) {
    auto* raw = reinterpret_cast<std::uint8_t*>(&record);
    for (std::size_t i = 0; i < cleaned.size(); ++i) {
        raw[51 * i] = static_cast<std::uint8_t>(cleaned[i].size());
        // As in withDescription, the tail of a longer old text remains: "  line one" cleaned to
        // "LINE ONE" keeps its last two characters, "ne", behind the new length of 8.
        std::memcpy(raw + 51 * i + 1, cleaned[i].data(), cleaned[i].size());
    }
    return record;
}

// `first` is taken by value, so the append grows a copy and the caller's bytes stay usable for
// later comparisons.
Bytes operator+(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Runs the built program with no terminal; optionally as the user nobody, or
// with the file size limit at `fileSizeLimit` bytes so that a write past it
// is cut short (the limit's signal is ignored, so the write just fails).
ProcessResult runDesctidy(const std::string& directory, bool asNobody = false,
                          rlim_t fileSizeLimit = RLIM_INFINITY,
                          std::vector<std::string> arguments = {}) {
    // Resource limits are inherited by child processes, so the limit is set on the test process
    // itself around the run. The saved value must be put back before returning, or the test's own
    // later writes of library files would be cut short as well.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (fileSizeLimit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Only the soft limit is lowered. The hard limit stays, which lets an unprivileged test
        // process raise the soft one again afterwards.
        limited.rlim_cur = fileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // The program's path goes in front as argv[0]; `arguments` is the function's own copy, so the
    // caller's list does not change.
    arguments.insert(arguments.begin(), DESCTIDY_PROGRAM);
    ProcessResult result = runWithoutTerminal(arguments, directory, asNobody);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    return result;
}

// ------------------------------------------------------------ a small library

// Two bases of three records and an extended.dat of three records, cleaned
// with the UpperCase rule; the bytes outside the texts are a pattern.
struct SmallLibrary {
    // `scratch` must stay declared before `files`: members are initialised in the order of
    // declaration, and the initialiser of `files` reads scratch.path.
    ScratchDirectory scratch;
    std::string files = scratch.path + "/files/";
    Bytes config, fbases;
    // Each file is held in two versions, as written to disk and as a complete run must leave it.
    // The tests compare the disk with one of them, or with a splice of both where a run stops
    // inside a file.
    Bytes firstOriginal, firstCleaned, secondOriginal, secondCleaned;
    Bytes extendedOriginal, extendedCleaned;
    std::vector<ExtendedRecord> extendedRecords;
    std::vector<ExtendedRecord> extendedDone;

    // Writes the whole library to disk and computes the expected results beside it, with the texts
    // spelled out by hand, so nothing of the cleaning under test is used to predict its own
    // outcome.
    SmallLibrary() {
        ::mkdir(files.c_str(), 0755);
        // The '3' picks the UpperCase rule. The data path "files/" is relative, so the program
        // finds the library only when it is started in the scratch directory.
        writeConfig(scratch.path, "files/", '3');
        config = readFileBytes(scratch.file("desctidy.cfg"));
        fbases = recordBytes(std::vector<FileBaseRecord>{makeFileBase("first", 0),
                                                         makeFileBase("second", 1)});
        writeFileBytes(files + "fbases.dat", fbases);
        // The three texts cover leading spaces, leading CR and LF, and a byte above 127, which
        // must come through the upper-casing unchanged.
        listing("first.DIR", {{"  hello world", "HELLO WORLD"},
                              {"\r\nsmall utility", "SMALL UTILITY"},
                              {"caf\x82 menu", "CAF\x82 MENU"}},
                firstOriginal, firstCleaned, 0);
        // The last text is nothing but spaces and must end as a text of length 0.
        listing("second.DIR", {{"  game pack", "GAME PACK"},
                               {"door game", "DOOR GAME"},
                               {"   ", ""}},
                secondOriginal, secondCleaned, 10);
        extendedRecords = {makeExtended({"  line one", "two", "", " four"}, 20),
                           makeExtended({"alpha", "  beta", "gamma", "\fdelta"}, 21),
                           makeExtended({"x", "y", "z", "w"}, 22)};
        extendedDone = {withLines(extendedRecords[0], {"LINE ONE", "TWO", "", "FOUR"}),
                        withLines(extendedRecords[1], {"ALPHA", "BETA", "GAMMA", "DELTA"}),
                        withLines(extendedRecords[2], {"X", "Y", "Z", "W"})};
        extendedOriginal = recordBytes(extendedRecords);
        extendedCleaned = recordBytes(extendedDone);
        writeFileBytes(files + "extended.dat", extendedOriginal);
    }

    // Builds each record twice, with the raw text and with the expected one, and writes only the
    // raw version to disk. The expected record is derived from the raw one, so both agree in every
    // byte outside the rewritten text. `firstIndex` goes up by one per record and is handed to
    // makeDirEntry.
    void listing(const std::string& name, const std::vector<std::pair<std::string, std::string>>& texts,
                 Bytes& original, Bytes& cleaned, int firstIndex) {
        std::vector<DirEntryRecord> before, after;
        for (const auto& [input, output] : texts) {
            before.push_back(makeDirEntry(input, firstIndex));
            after.push_back(withDescription(before.back(), output));
            ++firstIndex;
        }
        original = recordBytes(before);
        cleaned = recordBytes(after);
        writeFileBytes(files + name, original);
    }

    // Reads the disk again on each call, so its result is the state after whatever run came last.
    Bytes now(const std::string& name) const { return readFileBytes(files + name); }
};

TEST(Desctidy, CleansASmallLibraryByteExactlyAndASecondRunChangesNothing) {
    SmallLibrary library;
    // Arguments that are not options are ignored.
    ProcessResult result = runDesctidy(library.scratch.path, false, RLIM_INFINITY, {"x", "3"});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(library.now("first.DIR"), library.firstCleaned);
    EXPECT_EQ(library.now("second.DIR"), library.secondCleaned);
    EXPECT_EQ(library.now("extended.dat"), library.extendedCleaned);
    EXPECT_EQ(library.now("fbases.dat"), library.fbases);
    EXPECT_EQ(readFileBytes(library.scratch.file("desctidy.cfg")), library.config);

    ProcessResult again = runDesctidy(library.scratch.path);
    EXPECT_EQ(again.exitStatus, 0);
    EXPECT_EQ(library.now("first.DIR"), library.firstCleaned);
    EXPECT_EQ(library.now("second.DIR"), library.secondCleaned);
    EXPECT_EQ(library.now("extended.dat"), library.extendedCleaned);
}

// ------------------------------------------------------------ failures

enum class State { Original, Cleaned };

// One way a run can fail. The test arranges the fault on a fresh SmallLibrary, runs the program,
// then checks the status, the report line, standard error and the files. The two fields with
// defaults come last, so a case that needs neither can leave them out of its braces.
struct FailureCase {
    const char* what;
    const char* site;  // the checking call site the stop must come from
    // Applied after the library is written and before the program starts; it may delete, replace
    // or extend files, or change their modes.
    std::function<void(SmallLibrary&)> arrange;
    // Expected twice: as the exit status and as the code in the report line on standard output.
    int code;
    const char* segment;  // 0001 reading the configuration, 0002 the run
    std::string failureLines;  // standard error; "<dir>" stands for the library's directory
    // Judges the files after the stop. What was finished before the failure must be cleaned and
    // what came after it untouched.
    std::function<void(const SmallLibrary&)> expectFiles;
    // Needed where the fault is a missing permission that root would not be held to. Such a case
    // is skipped, with a note on standard output, when the tests cannot switch to that user.
    bool asNobody = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// Compares each file as a whole with one of its two versions, so it suits only stops that fall
// between files. Cases that delete a file, replace it by a directory or stop partway through it
// bring their own checks.
void expectStates(const SmallLibrary& library, State first, State second, State extended) {
    EXPECT_EQ(library.now("first.DIR"),
              first == State::Cleaned ? library.firstCleaned : library.firstOriginal);
    EXPECT_EQ(library.now("second.DIR"),
              second == State::Cleaned ? library.secondCleaned : library.secondOriginal);
    EXPECT_EQ(library.now("extended.dat"),
              extended == State::Cleaned ? library.extendedCleaned : library.extendedOriginal);
}

// Wraps expectStates for use in the table. The three states are captured by value because the
// returned function runs long after this call has ended.
std::function<void(const SmallLibrary&)> states(State first, State second, State extended) {
    return [=](const SmallLibrary& library) { expectStates(library, first, second, extended); };
}

void makeReadOnly(SmallLibrary& library, const std::string& path) {
    // The sharing comes first and the chmod last, so the file ends with mode 0444 whatever modes
    // the sharing sets.
    shareWithNobody(library.scratch.path);
    ::chmod(path.c_str(), 0444);
}

// Fifty bytes are fewer than any of the three record sizes (146, 204 and 237), so appended to a
// file of whole records they form a partial record.
const Bytes strayBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                          38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50};

// Rewrites the whole file with the bytes added; the old contents are read before the write starts.
void append(const std::string& path, const Bytes& bytes) {
    writeFileBytes(path, readFileBytes(path) + bytes);
}

// The table follows the order of a run: desctidy.cfg, fbases.dat, the listing files in the order
// of their bases, then extended.dat. That order explains the expected states: a stop at the second
// listing file leaves the first cleaned and extended.dat as it was, and a stop at opening
// extended.dat finds both listing files done.
std::vector<FailureCase> failureCases() {
    const State O = State::Original, C = State::Cleaned;
    // The lines on standard error after the report line: the program, the
    // file's name as composed and the reason; then a hint where one applies.
    const std::string lineFeedHint =
        "desctidy: hint: the data path holds a line feed: desctidy.cfg has bare LF line ends, but "
        "its lines must end with CR LF\n";
    const std::string slashHint =
        "desctidy: hint: the data path \"files\" does not end in \"/\"; file names are put right after "
        "it\n";
    // Builds the expected hint for a file with no write bit. The name appears twice in it, in the
    // reason and in the suggested chmod command, and only a name ending in "fbases.dat" gets the
    // extra clause.
    auto noWriteBitHint = [](const std::string& name) {
        std::string also = name.ends_with("fbases.dat") ? ", fbases.dat too although it only reads it," : "";
        return "desctidy: hint: " + name + " has no write permission bit; desctidy opens every library file "
               "for writing" + also + " and refuses a file with no write bit even to root: give it one "
               "(chmod u+w " + name + ") or run as the board's user\n";
    };
    std::vector<FailureCase> cases = {
        {"no desctidy.cfg", "config open",
         [](SmallLibrary& l) { ::unlink(l.scratch.file("desctidy.cfg").c_str()); }, 2, "0001",
         "desctidy: desctidy.cfg: No such file or directory\n"
         "desctidy: hint: desctidy.cfg is read from the current directory, <dir>: start desctidy in the "
         "directory that holds it\n",
         states(O, O, O)},
        {"desctidy.cfg unreadable", "config open",
         [](SmallLibrary& l) {
             // Here too the chmod follows the sharing, so that mode 0 is what the run meets. The
             // case runs as nobody because root could read the file in spite of its mode.
             shareWithNobody(l.scratch.path);
             ::chmod(l.scratch.file("desctidy.cfg").c_str(), 0);
         },
         5, "0001",
         "desctidy: desctidy.cfg: Permission denied\n", states(O, O, O), true},
        {"desctidy.cfg a directory", "config open",
         [](SmallLibrary& l) {
             ::unlink(l.scratch.file("desctidy.cfg").c_str());
             ::mkdir(l.scratch.file("desctidy.cfg").c_str(), 0755);
         },
         5, "0001",
         "desctidy: desctidy.cfg: Is a directory\n", states(O, O, O)},
        {"desctidy.cfg with bare LF line ends", "fbases open",
         [](SmallLibrary& l) { writeFileText(l.scratch.file("desctidy.cfg"), "files/\n3\n"); }, 2,
         "0002",
         "desctidy: files/^J3^Jfbases.dat: No such file or directory\n" + lineFeedHint, states(O, O, O)},
        {"data path without its trailing /", "fbases open",
         [](SmallLibrary& l) { writeConfig(l.scratch.path, "files", '3'); }, 2, "0002",
         "desctidy: filesfbases.dat: No such file or directory\n" + slashHint,
         states(O, O, O)},
        {"no fbases.dat", "fbases open",
         [](SmallLibrary& l) { ::unlink((l.files + "fbases.dat").c_str()); }, 2, "0002",
         "desctidy: files/fbases.dat: No such file or directory\n",
         states(O, O, O)},
        {"data directory missing", "fbases open",
         [](SmallLibrary& l) { writeConfig(l.scratch.path, "nowhere/", '3'); }, 3, "0002",
         "desctidy: nowhere/fbases.dat: No such file or directory\n"
         "desctidy: hint: the directory \"nowhere\" does not exist\n",
         states(O, O, O)},
        {"data path through a file", "fbases open",
         [](SmallLibrary& l) { writeConfig(l.scratch.path, "files/fbases.dat/", '3'); }, 3, "0002",
         "desctidy: files/fbases.dat/fbases.dat: Not a directory\n"
         "desctidy: hint: \"files/fbases.dat\" is not a directory, yet the path runs through it\n",
         states(O, O, O)},
        {"a directory deeper in the data path missing", "fbases open",
         [](SmallLibrary& l) { writeConfig(l.scratch.path, "files/old/bbs/", '3'); }, 3, "0002",
         "desctidy: files/old/bbs/fbases.dat: No such file or directory\n"
         "desctidy: hint: the directory \"files/old\" does not exist\n",
         states(O, O, O)},
        {"empty desctidy.cfg", "fbases open",
         [](SmallLibrary& l) { writeFileText(l.scratch.file("desctidy.cfg"), ""); }, 2, "0002",
         "desctidy: fbases.dat: No such file or directory\n"
         "desctidy: hint: line 1 of desctidy.cfg, the data path, is empty, so the library's files are "
         "looked for in the current directory\n",
         states(O, O, O)},
        {"byte-order mark before the data path", "fbases open",
         [](SmallLibrary& l) { writeFileText(l.scratch.file("desctidy.cfg"), "\xEF\xBB\xBF" "files/\r\n3\r\n"); },
         3, "0002",
         "desctidy: <U+FEFF>files/fbases.dat: No such file or directory\n"
         "desctidy: hint: the directory \"<U+FEFF>files\" does not exist\n"
         "desctidy: hint: line 1 of desctidy.cfg begins with a byte-order mark (shown as <U+FEFF>), which "
         "some editors put at the start of a file: save desctidy.cfg without it, or write it with printf\n", states(O, O, O)},
        {"no-break space in the data path", "fbases open",
         [](SmallLibrary& l) { writeFileText(l.scratch.file("desctidy.cfg"), "files/\xC2\xA0\r\n3\r\n"); },
         2, "0002",
         "desctidy: files/<U+00A0>fbases.dat: No such file or directory\n"
         "desctidy: hint: the data path holds characters that do not show on a terminal (shown above "
         "between < and >): retype line 1 of desctidy.cfg\n", states(O, O, O)},
        {"fbases.dat read-only", "fbases open",
         [](SmallLibrary& l) { makeReadOnly(l, l.files + "fbases.dat"); }, 5, "0002",
         "desctidy: files/fbases.dat: Permission denied\n" + noWriteBitHint("files/fbases.dat"),
         states(O, O, O), true},
        {"fbases.dat with no write bit, also for root", "fbases open",
         [](SmallLibrary& l) { ::chmod((l.files + "fbases.dat").c_str(), 0444); }, 5, "0002",
         "desctidy: files/fbases.dat: Permission denied\n" + noWriteBitHint("files/fbases.dat"),
         states(O, O, O)},
        {"fbases.dat with a partial record", "fbases read",
         [](SmallLibrary& l) { append(l.files + "fbases.dat", strayBytes); }, 100, "0002",
         "desctidy: files/fbases.dat: 524 bytes: 50 bytes after the last whole 237-byte record\n",
         [](const SmallLibrary& l) {
             // Both whole records (2 * 237 = 474 of the 524 bytes) name good listing files, yet
             // nothing is cleaned: the partial record stops the run before any listing file is
             // changed. A listing file behaves differently below, where the whole records ahead of
             // the stray bytes are cleaned first.
             expectStates(l, State::Original, State::Original, State::Original);
             EXPECT_EQ(l.now("fbases.dat"), l.fbases + strayBytes);
         }},
        {"second listing file missing", "listing open",
         [](SmallLibrary& l) { ::unlink((l.files + "second.DIR").c_str()); }, 2, "0002",
         "desctidy: files/second.DIR: No such file or directory\n",
         [](const SmallLibrary& l) {
             // second.DIR was deleted by the arrangement, so there is nothing to compare for it
             // and expectStates cannot be used.
             EXPECT_EQ(l.now("first.DIR"), l.firstCleaned);
             EXPECT_EQ(l.now("extended.dat"), l.extendedOriginal);
         }},
        {"a base with an empty name", "listing open",
         [](SmallLibrary& l) {
             // Replaces the second base's name by an empty one. The composed name is then "files/"
             // + "" + ".DIR", while second.DIR stays on disk and must not be touched.
             writeFileBytes(l.files + "fbases.dat",
                            recordBytes(std::vector<FileBaseRecord>{makeFileBase("first", 0), makeFileBase("", 1)}));
         },
         2, "0002",
         "desctidy: files/.DIR: No such file or directory\n"
         "desctidy: hint: record 2 of files/fbases.dat has an empty directory name, so its listing file is "
         "\"files/.DIR\"\n",
         states(C, O, O)},
        {"second listing file read-only", "listing open",
         [](SmallLibrary& l) { makeReadOnly(l, l.files + "second.DIR"); }, 5, "0002",
         "desctidy: files/second.DIR: Permission denied\n" + noWriteBitHint("files/second.DIR"),
         states(C, O, O), true},
        {"second listing file a directory", "listing open",
         [](SmallLibrary& l) {
             ::unlink((l.files + "second.DIR").c_str());
             ::mkdir((l.files + "second.DIR").c_str(), 0755);
         },
         5, "0002",
         "desctidy: files/second.DIR: Is a directory\n",
         [](const SmallLibrary& l) {
             // second.DIR is a directory by now, so only the other two files have bytes to
             // compare.
             EXPECT_EQ(l.now("first.DIR"), l.firstCleaned);
             EXPECT_EQ(l.now("extended.dat"), l.extendedOriginal);
         }},
        {"second listing file with 50 stray bytes", "listing read",
         [](SmallLibrary& l) { append(l.files + "second.DIR", strayBytes); }, 100, "0002",
         "desctidy: files/second.DIR: 488 bytes: 50 bytes after the last whole 146-byte record\n",
         [](const SmallLibrary& l) {
             EXPECT_EQ(l.now("first.DIR"), l.firstCleaned);
             // The three whole records (438 of the 488 bytes) are cleaned before the read of the
             // partial one fails, and the 50 stray bytes stay at the end as they were.
             EXPECT_EQ(l.now("second.DIR"), l.secondCleaned + strayBytes);
             EXPECT_EQ(l.now("extended.dat"), l.extendedOriginal);
         }},
        {"write of a listing record cut short", "listing write", [](SmallLibrary&) {}, 101, "0002",
         "desctidy: files/first.DIR: 7 of 14 bytes of record 1 written: File too large\n",
         [](const SmallLibrary& l) {
             // Record 0 written back, record 1's changed bytes (its
             // description's length byte to byte 13 of the text) only up to
             // the limit, record 2 not.
             Bytes expected = l.firstOriginal;
             // With the limit at 146 + 20 = 166, record 1 starts at 146 and its description at
             // 159. The write is 14 bytes, the length byte and the 13 characters of "SMALL
             // UTILITY", and bytes 159 to 165 are the 7 that fit. Copying the first 166 cleaned
             // bytes over the original gives just that state.
             std::copy_n(l.firstCleaned.begin(), 146 + 20, expected.begin());
             EXPECT_EQ(l.now("first.DIR"), expected);
             // The run ends at the first failed write, so the second base is never reached.
             EXPECT_EQ(l.now("second.DIR"), l.secondOriginal);
             EXPECT_EQ(l.now("extended.dat"), l.extendedOriginal);
         },
         false, 146 + 20},
        {"no extended.dat", "extended open",
         [](SmallLibrary& l) { ::unlink((l.files + "extended.dat").c_str()); }, 2, "0002",
         "desctidy: files/extended.dat: No such file or directory\n",
         [](const SmallLibrary& l) {
             EXPECT_EQ(l.now("first.DIR"), l.firstCleaned);
             EXPECT_EQ(l.now("second.DIR"), l.secondCleaned);
         }},
        {"extended.dat read-only", "extended open",
         [](SmallLibrary& l) { makeReadOnly(l, l.files + "extended.dat"); }, 5, "0002",
         "desctidy: files/extended.dat: Permission denied\n" + noWriteBitHint("files/extended.dat"),
         states(C, C, O), true},
        {"extended.dat with 7 stray bytes", "extended read",
         [](SmallLibrary& l) { append(l.files + "extended.dat", Bytes(7, 0xEE)); }, 100, "0002",
         "desctidy: files/extended.dat: 619 bytes: 7 bytes after the last whole 204-byte record\n",
         [](const SmallLibrary& l) {
             EXPECT_EQ(l.now("first.DIR"), l.firstCleaned);
             EXPECT_EQ(l.now("second.DIR"), l.secondCleaned);
             // The three whole records are cleaned and the 7 bytes after them are neither dropped
             // nor changed.
             EXPECT_EQ(l.now("extended.dat"), l.extendedCleaned + Bytes(7, 0xEE));
         }},
        {"write of an extended record cut short", "extended write", [](SmallLibrary&) {}, 101,
         "0002",
         "desctidy: files/extended.dat: File too large\n",
         [](const SmallLibrary& l) {
             EXPECT_EQ(l.now("first.DIR"), l.firstCleaned);
             EXPECT_EQ(l.now("second.DIR"), l.secondCleaned);
             // Records 0 and 1 cleaned, record 2's line 1 too; the write of
             // its line 2 (one character, at the limit) refused whole.
             Bytes expected = l.extendedOriginal;
             std::copy_n(l.extendedCleaned.begin(), 2 * 204 + 51 + 1, expected.begin());
             EXPECT_EQ(l.now("extended.dat"), expected);
         },
         false, 2 * 204 + 51 + 1},
    };
    // A file with a write bit, but not for the user who runs: only root can
    // hand the rest of the library to another user and keep this one.
    if (::geteuid() == 0 && canRunAsNobody()) {
        // Added outside the table because its arrangement needs root.
        cases.push_back(
            {"second listing file another user's", "listing open",
             [](SmallLibrary& l) {
                 shareWithNobody(l.scratch.path);
                 // Giving the file back to root with mode 0644 leaves a write bit set, but for the
                 // owner only. The open fails with the same code 5 as for a read-only file, and
                 // the hint must name the user instead of the missing bit.
                 EXPECT_EQ(::chown((l.files + "second.DIR").c_str(), 0, 0), 0);
                 ::chmod((l.files + "second.DIR").c_str(), 0644);
             },
             5, "0002",
             "desctidy: files/second.DIR: Permission denied\n"
             "desctidy: hint: this user may not write files/second.DIR; desctidy opens every library file for "
             "writing: run as the board's user, who owns the library's files\n",
             states(C, O, O), true});
    }
    return cases;
}

// The places of the check-site table (check_sites.h), by the site's name in
// the failure cases.
const std::map<std::string, std::string> documentedPlaces = {
    {"config open", "0001:0010"},   {"config read", "0001:0011"},   {"fbases open", "0002:0026"},
    {"fbases read", "0002:0028"},   {"listing open", "0002:002A"},  {"listing read", "0002:002C"},
    {"listing write", "0002:002D"}, {"extended open", "0002:0030"}, {"extended read", "0002:0032"},
    {"extended write", "0002:0033"},
};

TEST(Desctidy, EveryFailureStopsWithItsCodeAndLineAndLeavesTheRightFiles) {
    // Collects the place reported for each site over all the cases, for the checks that a site
    // keeps one place and that no two sites share one.
    std::map<std::string, std::string> placeOfSite;
    for (const FailureCase& c : failureCases()) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !canRunAsNobody()) {
            std::printf("skipped (root, and no user nobody to switch to): %s\n", c.what);
            continue;
        }
        // Each case gets its own library, so no fault or half-finished run carries over into the
        // next.
        SmallLibrary library;
        c.arrange(library);
        ProcessResult result = runDesctidy(library.scratch.path, c.asNobody, c.fileSizeLimit);
        EXPECT_EQ(result.exitStatus, c.code);
        std::string failureLines = c.failureLines;
        // The expected path is the scratch directory with its symbolic links resolved; where the
        // temporary directory is reached through a link, the unresolved path would not match.
        if (std::size_t at = failureLines.find("<dir>"); at != std::string::npos) {
            failureLines.replace(at, 5, std::filesystem::canonical(library.scratch.path).string());
        }
        EXPECT_EQ(result.standardError, failureLines);
        ReportLine report = reportLineOf(result.standardOutput);
        EXPECT_EQ(report.code, c.code) << "standard output: " << result.standardOutput;
        // A place reads like "0002:002A"; its first four characters are the segment.
        EXPECT_EQ(report.place.substr(0, 4), c.segment);
        auto documented = documentedPlaces.find(c.site);
        // An ASSERT, because the next line reads through the iterator: a site name missing from
        // the table must end the test here.
        ASSERT_NE(documented, documentedPlaces.end()) << c.site;
        EXPECT_EQ(report.place, documented->second) << c.site;
        // One place per checking site: the same site always, another site never.
        auto [known, added] = placeOfSite.emplace(c.site, report.place);
        // emplace leaves an existing entry alone and returns it, so `known` holds the place from
        // the first case with this site.
        if (!added) {
            EXPECT_EQ(known->second, report.place) << c.site;
        }
        c.expectFiles(library);
    }
    // Turns the map round: a place that is already present when its second site arrives means that
    // two sites report the same one.
    std::map<std::string, std::string> siteOfPlace;
    for (const auto& [site, place] : placeOfSite) {
        auto [other, added] = siteOfPlace.emplace(place, site);
        EXPECT_TRUE(added) << site << " and " << other->second << " share " << place;
    }
}

// ------------------------------------------------------------ rules and names

TEST(Desctidy, TheSecondConfigLineChoosesTheCaseRule) {
    struct ModeCase {
        std::string secondLine;
        std::string description;
        std::string line;
    } cases[] = {
        {"1\r\n", "Hello World", "Caf\x82 Au Lait"},
        {"2\r\n", "Hello world", "Caf\x82 au lait"},
        {"3\r\n", "HELLO WORLD", "CAF\x82 AU LAIT"},
        {"4\r\n", "HeLLo WoRLD", "CaF\x82 au LaiT"},
        {"9\r\n", "hello WORLD", "caf\x82 AU lait"},
        {"\r\n", "hello WORLD", "caf\x82 AU lait"},  // empty line 2
        {"", "hello WORLD", "caf\x82 AU lait"},      // no line 2
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("line 2: " + c.secondLine);
        ScratchDirectory scratch;
        // An empty data path means the current directory.
        writeFileText(scratch.file("desctidy.cfg"), "\r\n" + c.secondLine);
        writeFileBytes(scratch.file("fbases.dat"),
                       recordBytes(std::vector<FileBaseRecord>{makeFileBase("mode")}));
        DirEntryRecord entry = makeDirEntry("  hello WORLD");
        writeFileBytes(scratch.file("mode.DIR"), recordBytes(std::vector<DirEntryRecord>{entry}));
        // The two leading backspaces must be dropped just like spaces, under every rule and also
        // where the letters are left alone.
        ExtendedRecord extended = makeExtended({"\b\bcaf\x82 AU lait"});
        writeFileBytes(scratch.file("extended.dat"),
                       recordBytes(std::vector<ExtendedRecord>{extended}));
        ProcessResult result = runDesctidy(scratch.path);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(readFileBytes(scratch.file("mode.DIR")),
                  recordBytes(std::vector<DirEntryRecord>{withDescription(entry, c.description)}));
        EXPECT_EQ(readFileBytes(scratch.file("extended.dat")),
                  recordBytes(std::vector<ExtendedRecord>{
                      withLines(extended, {c.line, "", "", ""})}));
    }
}

// Empty files are opened and closed with nothing written; a 10-character
// directory name gives a listing file name ending in ".D"; with no bases at
// all extended.dat is still cleaned.
TEST(Desctidy, EmptyFilesCutNamesAndNoBases) {
    // The same files are laid out in both rounds and only fbases.dat differs, so the second round
    // shows that a listing file is left alone when no base names it.
    for (bool withBases : {true, false}) {
        SCOPED_TRACE(withBases ? "two bases" : "empty fbases.dat");
        ScratchDirectory scratch;
        writeConfig(scratch.path, "", '2');
        std::vector<FileBaseRecord> bases;
        // "tencharsxx" + ".DIR" would be 14 characters; the listing name is cut to 12, which
        // leaves "tencharsxx.D".
        if (withBases) bases = {makeFileBase("tencharsxx", 0), makeFileBase("empty", 1)};
        writeFileBytes(scratch.file("fbases.dat"), recordBytes(bases));
        DirEntryRecord entry = makeDirEntry("\fMODEM STRINGS");
        writeFileBytes(scratch.file("tencharsxx.D"), recordBytes(std::vector<DirEntryRecord>{entry}));
        writeFileBytes(scratch.file("empty.DIR"), {});
        ExtendedRecord extended = makeExtended({"", " RELEASE NOTES"});
        writeFileBytes(scratch.file("extended.dat"), recordBytes(std::vector<ExtendedRecord>{extended}));

        ProcessResult result = runDesctidy(scratch.path);
        EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
        // Without bases the listing file is not cleaned, so the record is expected just as it was
        // written, form feed included.
        DirEntryRecord expected = withBases ? withDescription(entry, "Modem strings") : entry;
        EXPECT_EQ(readFileBytes(scratch.file("tencharsxx.D")),
                  recordBytes(std::vector<DirEntryRecord>{expected}));
        EXPECT_EQ(readFileBytes(scratch.file("empty.DIR")), Bytes{});
        EXPECT_EQ(readFileBytes(scratch.file("extended.dat")),
                  recordBytes(std::vector<ExtendedRecord>{withLines(extended, {"", "Release notes"})}));
    }
}

// Stored lengths above a field's capacity: the text comes from inside the
// field only and the result is stored with the capacity as the limit.
TEST(Desctidy, DamagedLengthBytesStayInsideTheirFields) {
    ScratchDirectory scratch;
    writeConfig(scratch.path, "", '3');
    writeFileBytes(scratch.file("fbases.dat"),
                   recordBytes(std::vector<FileBaseRecord>{makeFileBase("damaged")}));
    // Fills the description's 60 characters exactly: two blanks to drop and 58 letters to keep.
    std::string sixty = std::string(2, ' ') + std::string(58, 'a');
    DirEntryRecord entry = makeDirEntry(sixty);
    // The length byte claims 200 characters in a field of 60. The program must take 60, drop the
    // two blanks and store 58.
    entry.description.length = 200;
    writeFileBytes(scratch.file("damaged.DIR"), recordBytes(std::vector<DirEntryRecord>{entry}));
    ExtendedRecord extended = makeExtended({std::string(50, 'b'), "", "", std::string(1, ' ') + std::string(49, 'c')});
    reinterpret_cast<std::uint8_t*>(&extended)[0] = 255;
    reinterpret_cast<std::uint8_t*>(&extended)[153] = 51;
    writeFileBytes(scratch.file("extended.dat"), recordBytes(std::vector<ExtendedRecord>{extended}));

    ProcessResult result = runDesctidy(scratch.path);
    EXPECT_EQ(result.exitStatus, 0);
    // 58 letters raised, the field's last two characters keep their old bytes.
    DirEntryRecord expectedEntry = withDescription(entry, std::string(58, 'A'));
    EXPECT_EQ(readFileBytes(scratch.file("damaged.DIR")),
              recordBytes(std::vector<DirEntryRecord>{expectedEntry}));
    ExtendedRecord expectedExtended =
        withLines(extended, {std::string(50, 'B'), std::string(), std::string(), std::string(49, 'C')});
    EXPECT_EQ(readFileBytes(scratch.file("extended.dat")),
              recordBytes(std::vector<ExtendedRecord>{expectedExtended}));
}

// Libraries copied from DOS: upper-case directory and file names, while the
// names are composed as "files/", "fbases.dat", dirName + ".DIR".
TEST(Desctidy, FindsFileNamesInAnotherLetterCase) {
    ScratchDirectory scratch;
    // The configured path is "files/" but the directory made next is "FILES", and the base "Games"
    // composes "Games.DIR" against "GAMES.DIR" on disk. On a file system that tells letter case
    // apart, the run succeeds only if the program looks for such names itself.
    writeConfig(scratch.path, "files/", '1');
    ::mkdir(scratch.file("FILES").c_str(), 0755);
    writeFileBytes(scratch.file("FILES/FBASES.DAT"),
                   recordBytes(std::vector<FileBaseRecord>{makeFileBase("Games")}));
    DirEntryRecord entry = makeDirEntry("  DOOM SHAREWARE");
    writeFileBytes(scratch.file("FILES/GAMES.DIR"), recordBytes(std::vector<DirEntryRecord>{entry}));
    ExtendedRecord extended = makeExtended({"EPISODE ONE"});
    writeFileBytes(scratch.file("FILES/EXTENDED.DAT"),
                   recordBytes(std::vector<ExtendedRecord>{extended}));
    ProcessResult result = runDesctidy(scratch.path);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    EXPECT_EQ(readFileBytes(scratch.file("FILES/GAMES.DIR")),
              recordBytes(std::vector<DirEntryRecord>{withDescription(entry, "Doom Shareware")}));
    EXPECT_EQ(readFileBytes(scratch.file("FILES/EXTENDED.DAT")),
              recordBytes(std::vector<ExtendedRecord>{withLines(extended, {"Episode One"})}));
}

// ------------------------------------------------------------ large files

long long fileSize(const std::string& path) {
    // Returns -1 when stat fails, which equals no expected size, so a missing file shows up as a
    // failed comparison.
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// `format` must hold exactly one %d. A result longer than 63 characters would be cut by snprintf;
// the formats used here stay far below that.
std::string numbered(const char* format, int n) {
    char text[64];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// Record numbers past 32,767 do not fit 16 bits: every record of a listing
// file and of extended.dat of 40,000 records is cleaned and written back
// exactly where it was read.
TEST(Desctidy, CleansFilesOfMoreThan32768Records) {
    // 40,000 is past the largest signed 16-bit number, 32,767, so a record number kept in such a
    // variable would turn negative partway through both files.
    const int count = 40'000;
    ScratchDirectory scratch;
    writeConfig(scratch.path, "", '1');
    writeFileBytes(scratch.file("fbases.dat"),
                   recordBytes(std::vector<FileBaseRecord>{makeFileBase("BIG")}));
    std::vector<DirEntryRecord> entries, cleanedEntries;
    std::vector<ExtendedRecord> lines, cleanedLines;
    for (int k = 0; k < count; ++k) {
        // The number k is part of each text, so a record written back to another record's place is
        // noticed. Record 7 goes from "  upload 7 NOW" to "Upload 7 Now".
        entries.push_back(makeDirEntry(numbered("  upload %d NOW", k), k));
        cleanedEntries.push_back(withDescription(entries.back(), numbered("Upload %d Now", k)));
        lines.push_back(makeExtended({numbered(" LINE %d", k), "", "x", "\fy z"}, k));
        cleanedLines.push_back(withLines(lines.back(), {numbered("Line %d", k), "", "X", "Y Z"}));
    }
    writeFileBytes(scratch.file("BIG.DIR"), recordBytes(entries));
    writeFileBytes(scratch.file("extended.dat"), recordBytes(lines));
    ProcessResult result = runDesctidy(scratch.path);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    // A record written at a wrapped position would make a huge sparse file:
    // the sizes are compared before anything is read back.
    ASSERT_EQ(fileSize(scratch.file("BIG.DIR")), count * 146LL);
    // An ASSERT like the one before it: with a wrong size the test ends here and does not load the
    // file.
    ASSERT_EQ(fileSize(scratch.file("extended.dat")), count * 204LL);
    // EXPECT_TRUE on the comparison reports only that the files differ, without printing any of
    // their millions of bytes.
    EXPECT_TRUE(readFileBytes(scratch.file("BIG.DIR")) == recordBytes(cleanedEntries));
    EXPECT_TRUE(readFileBytes(scratch.file("extended.dat")) == recordBytes(cleanedLines));
}

// More than 1000 bases: every one is cleaned, the last included.
TEST(Desctidy, CleansEveryBaseOfAnFbasesDatOfMoreThan1000Records) {
    const int count = 1200;
    ScratchDirectory scratch;
    writeConfig(scratch.path, "", '3');
    std::vector<FileBaseRecord> bases;
    for (int k = 0; k < count; ++k) {
        // Base k is named b0 to b1199 and gets a listing file of one record, so each base left out
        // by a run shows as one file in its original state.
        bases.push_back(makeFileBase(numbered("b%d", k), k));
        writeFileBytes(scratch.file(numbered("b%d.DIR", k)),
                       recordBytes(std::vector<DirEntryRecord>{makeDirEntry(" base text", k)}));
    }
    writeFileBytes(scratch.file("fbases.dat"), recordBytes(bases));
    // extended.dat may be empty but has to exist: a run that cannot open it ends with code 2.
    writeFileBytes(scratch.file("extended.dat"), {});
    ProcessResult result = runDesctidy(scratch.path);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput;
    // Counting the matches gives a single failure that tells how many bases were cleaned, instead
    // of one failure per base.
    int cleaned = 0;
    for (int k = 0; k < count; ++k) {
        // Rebuilds the record from the same text and number that it was written with; the check
        // relies on makeDirEntry giving the same bytes for the same arguments.
        Bytes expected = recordBytes(std::vector<DirEntryRecord>{
            withDescription(makeDirEntry(" base text", k), "BASE TEXT")});
        if (readFileBytes(scratch.file(numbered("b%d.DIR", k))) == expected) ++cleaned;
    }
    EXPECT_EQ(cleaned, count);
}

}  // namespace
