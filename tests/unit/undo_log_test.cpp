// The undo log on real files: what a run writes reads back the same, a torn
// tail or a damaged block is left out, an existing log is never overwritten,
// and a field is classified for a repair by what it holds now.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "io_result.h"
#include "library_files.h"
#include "undo_log.h"

namespace {

class UndoLogFile : public ::testing::Test {
protected:
    void SetUp() override { ioResult = 0; }
    void TearDown() override { ioResult = 0; }
    ScratchDirectory scratch;
    std::string logName = scratch.file("undo.log");
    UndoLogIdentity identity{"desctidy", "/srv/bbs", "files/\n"};
};

std::vector<std::uint8_t> field(std::string_view text, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, '.');
    bytes[0] = static_cast<std::uint8_t>(text.size());
    std::memcpy(bytes.data() + 1, text.data(), text.size());
    return bytes;
}

// Three blocks: two changes of GAMES.DIR, then a change of extended.dat
// (another file starts a block), then one more of extended.dat after that
// block was written.
void writeSampleLog(const std::string& name, const UndoLogIdentity& identity) {
    UndoLog log;
    createUndoLog(log, name, identity);
    auto a = field("  shouting", 61), b = field("Shouting", 61);
    auto c = field("x y", 51), d = field("X Y", 51);
    addUndoChange(log, "files/GAMES.DIR", 13, a.data(), b.data(), a.size());
    addUndoChange(log, "files/GAMES.DIR", 159, c.data(), d.data(), 51);
    addUndoChange(log, "files/extended.dat", 4096 - 20, c.data(), d.data(), 51);
    writeUndoBlock(log);
    addUndoChange(log, "files/extended.dat", 51, d.data(), c.data(), 51);
    finishUndoLog(log);
}

TEST_F(UndoLogFile, ReadsBackWhatWasWritten) {
    writeSampleLog(logName, identity);
    ASSERT_EQ(ioResult, 0);
    Bytes bytes = readFileBytes(logName);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(text.starts_with("desctidy undo log 1\nprogram desctidy\ndirectory /srv/bbs\n"
                                 "data-path files/%0A\nblock files/GAMES.DIR\n13 "))
        << text;
    EXPECT_TRUE(text.ends_with("\nfinished\n"));

    UndoLogContents contents;
    ASSERT_TRUE(readUndoLog(logName, contents));
    EXPECT_EQ(contents.identity.program, "desctidy");
    EXPECT_EQ(contents.identity.directory, "/srv/bbs");
    EXPECT_EQ(contents.identity.dataPath, "files/\n");
    EXPECT_TRUE(contents.finished);
    ASSERT_EQ(contents.changes.size(), 4u);
    EXPECT_EQ(contents.changes[0].file, "files/GAMES.DIR");
    EXPECT_EQ(contents.changes[0].offset, 13);
    // The field up to the end of the longer text, not the bytes past it.
    auto prefix = [](std::vector<std::uint8_t> whole, std::size_t size) {
        whole.resize(size);
        return whole;
    };
    EXPECT_EQ(contents.changes[0].before, prefix(field("  shouting", 61), 11));
    EXPECT_EQ(contents.changes[0].after, prefix(field("Shouting", 61), 11));
    EXPECT_EQ(contents.changes[2].file, "files/extended.dat");
    EXPECT_EQ(contents.changes[2].offset, 4076);
    EXPECT_EQ(contents.changes[3].after, prefix(field("x y", 51), 4));
    EXPECT_NE(text.find("\n13 %0A__shouting %08Shouting..\n"), std::string::npos) << text;
}

// The example of the manual page (desctidy(1), UNDO LOG) reads as it says.
TEST(UndoLogFormat, TheDocumentedExampleReads) {
    std::string log =
        "desctidy undo log 1\nprogram desctidy\ndirectory /srv/bbs\ndata-path files/\n"
        "block files/GAMES.DIR\n"
        "13 %0C%0A%0Amidi_FILES %0AMidi_FilesES\n"
        "159 %0Earchiver_front %0EArchiver_Front\n"
        "end 2 0676fa43\n"
        "finished\n";
    UndoLogContents contents;
    std::string problem;
    ASSERT_TRUE(parseUndoLog(log, contents, problem)) << problem;
    EXPECT_TRUE(contents.finished);
    ASSERT_EQ(contents.changes.size(), 2u);
    std::string before(contents.changes[0].before.begin(), contents.changes[0].before.end());
    std::string after(contents.changes[0].after.begin(), contents.changes[0].after.end());
    EXPECT_EQ(before, "\x0c\n\nmidi FILES");
    EXPECT_EQ(after, "\x0aMidi FilesES");
    EXPECT_EQ(contents.changes[1].offset, 159);
}

TEST_F(UndoLogFile, AnExistingFileIsNeverOverwritten) {
    writeFileText(logName, "someone's notes\n");
    UndoLog log;
    createUndoLog(log, logName, identity);
    EXPECT_EQ(ioResult, undoLogExists);
    EXPECT_FALSE(log.isOpen());
    Bytes bytes = readFileBytes(logName);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "someone's notes\n");
}

TEST_F(UndoLogFile, AFileThatIsNoUndoLogIsRefusedWithItsOwnCode) {
    for (std::string text : {"someone's notes\n", "desctidy undo log 2\nprogram x\n",
                             "desctidy undo log 1X\nprogram desctidy\n", "desctidy undo log 1\nprogam x"}) {
        ioResult = 0;
        writeFileText(logName, text);
        UndoLogContents contents;
        EXPECT_FALSE(readUndoLog(logName, contents)) << text;
        EXPECT_EQ(ioResult, undoLogNotALog) << text;
    }
    ioResult = 0;
    UndoLogContents contents;
    EXPECT_FALSE(readUndoLog(scratch.file("missing.log"), contents));
    EXPECT_EQ(ioResult, 2);
}

// A kill between the log's creation and its header's write leaves any
// prefix of the header (an empty file, at the least): no change was made
// under it, and a run given it writes the header anew and goes on.
TEST_F(UndoLogFile, AHeaderCutShortByAKillHoldsNoChange) {
    writeSampleLog(logName, identity);
    Bytes bytes = readFileBytes(logName);
    std::string full(bytes.begin(), bytes.end());
    std::size_t header = full.find("block ");
    for (std::size_t cut = 0; cut < header; ++cut) {
        UndoLogContents contents;
        std::string problem;
        ASSERT_TRUE(parseUndoLog(std::string_view(full).substr(0, cut), contents, problem)) << cut << problem;
        EXPECT_FALSE(contents.headerWhole) << cut;
        EXPECT_FALSE(contents.finished) << cut;
        EXPECT_TRUE(contents.changes.empty()) << cut;
    }
    UndoLogContents whole;
    std::string problem;
    ASSERT_TRUE(parseUndoLog(std::string_view(full).substr(0, header), whole, problem));
    EXPECT_TRUE(whole.headerWhole);

    writeFileText(logName, "");
    UndoLog log;
    restartUndoLog(log, logName, identity);
    ASSERT_EQ(ioResult, 0);
    finishUndoLog(log);
    UndoLogContents restarted;
    ASSERT_TRUE(readUndoLog(logName, restarted));
    EXPECT_TRUE(restarted.headerWhole && restarted.finished);
    EXPECT_EQ(restarted.identity.directory, identity.directory);
}

// A kill inside the write of a block leaves any prefix of it: the log then
// holds the blocks before it, and no change of the torn block (none of its
// fields was written yet).
TEST_F(UndoLogFile, ATornTailHoldsNoChangeAndEndsTheWholeBlocks) {
    writeSampleLog(logName, identity);
    Bytes bytes = readFileBytes(logName);
    std::string full(bytes.begin(), bytes.end());
    // Where each whole block ends, and how many changes the log holds then:
    // GAMES.DIR's two, then one of extended.dat in each of two blocks.
    std::size_t header = full.find("block ");
    std::vector<std::size_t> blockEnds;
    for (std::size_t at = full.find("\nend "); at != std::string::npos; at = full.find("\nend ", at + 1)) {
        blockEnds.push_back(full.find('\n', at + 1) + 1);
    }
    ASSERT_EQ(blockEnds.size(), 3u);
    const std::size_t changesAfter[] = {2, 3, 4};
    for (std::size_t cut = header; cut < full.size(); ++cut) {
        UndoLogContents contents;
        std::string problem;
        ASSERT_TRUE(parseUndoLog(std::string_view(full).substr(0, cut), contents, problem)) << cut;
        EXPECT_FALSE(contents.finished);
        std::size_t changes = 0, wholeBytes = header;
        for (std::size_t block = 0; block < blockEnds.size(); ++block) {
            if (blockEnds[block] > cut) break;
            changes = changesAfter[block];
            wholeBytes = blockEnds[block];
        }
        EXPECT_EQ(contents.changes.size(), changes) << cut;
        EXPECT_EQ(contents.wholeBytes, static_cast<long long>(wholeBytes)) << cut;
    }
    // The last block with a byte changed (a power cut that kept a later
    // sector of its write but not an earlier one) fails its checksum: a
    // torn tail, left out. The same damage with a whole block or the
    // finished mark after it is no tear: the log is refused, naming the
    // line.
    std::size_t lastBlock = full.rfind("block ");
    std::string tornLast = full.substr(0, full.rfind("finished\n"));
    tornLast[lastBlock + 20] ^= 1;
    UndoLogContents contents;
    std::string problem;
    ASSERT_TRUE(parseUndoLog(tornLast, contents, problem)) << problem;
    EXPECT_EQ(contents.changes.size(), 3u);
    EXPECT_EQ(contents.wholeBytes, static_cast<long long>(lastBlock));
    for (std::string damaged : {full, tornLast}) {
        damaged[full.find("13 ") + 8] ^= 1;
        EXPECT_FALSE(parseUndoLog(damaged, contents, problem));
        EXPECT_EQ(problem, "line 8: a block whose count or checksum is wrong");
    }
}

TEST_F(UndoLogFile, AResumedLogLosesItsTornTailAndGoesOn) {
    UndoLog log;
    createUndoLog(log, logName, identity);
    auto a = field("a", 51), b = field("A", 51);
    addUndoChange(log, "extended.dat", 0, a.data(), b.data(), 51);
    writeUndoBlock(log);
    ASSERT_EQ(ioResult, 0);
    // Killed inside the next block's write.
    Bytes bytes = readFileBytes(logName);
    std::string torn = "block extended.dat\n51 0161";
    bytes.insert(bytes.end(), torn.begin(), torn.end());
    writeFileBytes(logName, bytes);
    ::close(log.fd);

    UndoLogContents before;
    ASSERT_TRUE(readUndoLog(logName, before));
    ASSERT_EQ(before.changes.size(), 1u);
    resumeUndoLog(log, logName, before.wholeBytes);
    addUndoChange(log, "extended.dat", 102, a.data(), b.data(), 51);
    finishUndoLog(log);
    ASSERT_EQ(ioResult, 0);
    UndoLogContents after;
    ASSERT_TRUE(readUndoLog(logName, after));
    EXPECT_TRUE(after.finished);
    ASSERT_EQ(after.changes.size(), 2u);
    EXPECT_EQ(after.changes[1].offset, 102);
}

// Every end of the process marks the log finished; a block gathered but not
// yet written had none of its changes made, so it is left out.
TEST_F(UndoLogFile, AnExitFinishesTheLogWithoutTheBlockNotYetWritten) {
    pid_t child = ::fork();
    if (child == 0) {
        UndoLog log;
        createUndoLog(log, logName, identity);
        finishUndoLogAtExit(log);
        auto a = field("a", 51), b = field("A", 51);
        addUndoChange(log, "extended.dat", 0, a.data(), b.data(), 51);
        writeUndoBlock(log);
        addUndoChange(log, "extended.dat", 51, a.data(), b.data(), 51);
        ioResult = 100;  // as a stop with a code exits
        std::exit(100);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 100);
    UndoLogContents contents;
    ASSERT_TRUE(readUndoLog(logName, contents));
    EXPECT_TRUE(contents.finished);
    ASSERT_EQ(contents.changes.size(), 1u);
    EXPECT_EQ(contents.changes[0].offset, 0);
}

// The one field check, by what each byte of the field holds now: 'a' the
// byte after the change, 'b' the byte before, 'x' a byte that is neither.
// Any mix of a and b is a write of ours cut short, whatever its shape.
struct FieldCase {
    const char* what;
    std::string (*pattern)(std::size_t size);
    FieldState expected;
};

std::string repeat(char c, std::size_t count) { return std::string(count, c); }

TEST(UndoLogRepair, AFieldIsClassifiedByWhatEachOfItsBytesHolds) {
    const FieldCase cases[] = {
        {"after bytes", [](std::size_t n) { return repeat('a', n); }, FieldState::Done},
        {"before bytes", [](std::size_t n) { return repeat('b', n); }, FieldState::NotYetWritten},
        {"a run's tear: new, then old", [](std::size_t n) { return repeat('a', 6) + repeat('b', n - 6); },
         FieldState::Torn},
        {"an undo's tear: old, then new", [](std::size_t n) { return repeat('b', 6) + repeat('a', n - 6); },
         FieldState::Torn},
        {"sectors in any order", [](std::size_t n) { return repeat('b', 3) + repeat('a', 20) + repeat('b', n - 23); },
         FieldState::Torn},
        {"every other byte", [](std::size_t n) {
             std::string mix;
             for (std::size_t i = 0; i < n; ++i) mix += i % 2 != 0 ? 'a' : 'b';
             return mix;
         }, FieldState::Torn},
        {"one byte of neither", [](std::size_t n) { return repeat('a', 30) + "x" + repeat('a', n - 31); },
         FieldState::ChangedSince},
        {"a tear with a byte of neither", [](std::size_t n) { return repeat('a', 6) + "x" + repeat('b', n - 7); },
         FieldState::ChangedSince},
        {"another text", [](std::size_t n) { return repeat('x', n); }, FieldState::ChangedSince},
    };
    UndoChange change;
    change.offset = 4090;
    change.before = field("\n\nContact the AUTHOR on the support board", 61);
    change.after = field("Contact The Author On The Support Board", 61);
    std::vector<std::uint8_t> other = field("Edited by the sysop, with words of his own..", 61);
    for (const FieldCase& entry : cases) {
        std::string pattern = entry.pattern(61);
        ASSERT_EQ(pattern.size(), 61u) << entry.what;
        std::vector<std::uint8_t> now(61);
        bool neither = false;
        for (std::size_t i = 0; i < 61; ++i) {
            now[i] = pattern[i] == 'a' ? change.after[i] : pattern[i] == 'b' ? change.before[i] : other[i];
            if (pattern[i] == 'x') neither = neither || (other[i] != change.after[i] && other[i] != change.before[i]);
        }
        ASSERT_TRUE(neither || entry.expected != FieldState::ChangedSince) << entry.what << ": a poor fixture";
        EXPECT_EQ(classifyField(change, now.data()), entry.expected) << entry.what;
    }
}

// Where a logged change may lie: inside one text field of a record of a
// file the library names, at a record a run reaches.
TEST(UndoLogRepair, AChangeIsCheckedAgainstTheLibrarysTexts) {
    UndoLibraryShape shape;
    shape.listingFiles = {"lib/A.DIR", "lib/B.DIR"};
    shape.extendedFile = "lib/extended.dat";
    constexpr long long lastRecord = 0xFFFFFFFFLL;
    const struct {
        const char* file;
        long long offset;
        std::size_t size;
        bool accepted;
    } cases[] = {
        {"lib/A.DIR", 13, 61, true},
        {"lib/B.DIR", 146 * 7 + 13, 1, true},
        {"lib/A.DIR", lastRecord * 146 + 13, 61, true},
        {"lib/A.DIR", (lastRecord + 1) * 146 + 13, 61, false},  // past 32-bit record numbers
        {"lib/A.DIR", 13, 62, false},                            // longer than the field
        {"lib/A.DIR", 14, 1, false},                             // inside, not at, the field
        {"lib/A.DIR", 146 + 12, 1, false},                       // the byte before it
        {"lib/extended.dat", 204 * 3 + 153, 51, true},
        {"lib/extended.dat", 102, 51, true},
        {"lib/extended.dat", 153, 52, false},                    // into the next record
        {"lib/extended.dat", 52, 1, false},
        {"lib/C.DIR", 13, 1, false},                             // no base of fbases.dat
        {"A.DIR", 13, 1, false},                                 // not under the data path
        {"lib/fbases.dat", 13, 1, false},
        {"", 13, 1, false},
    };
    for (const auto& entry : cases) {
        UndoChange change;
        change.file = entry.file;
        change.offset = entry.offset;
        change.before.assign(entry.size, 'a');
        change.after.assign(entry.size, 'b');
        LoggedField field;
        std::string why;
        EXPECT_EQ(checkUndoChange(shape, change, field, why), entry.accepted) << entry.file << " " << entry.offset;
        if (entry.accepted) {
            EXPECT_EQ(static_cast<long long>(field.record * field.recordSize + field.inRecord), entry.offset);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(UndoLogRepair, TheChangedRangeRunsFromTheFirstToTheLastByteThatDiffers) {
    auto a = field("  hello world", 61);
    auto b = field("Hello World", 61);
    b[12] = a[12];
    b[13] = a[13];  // "Hello Worldld": the last two characters kept
    ChangedRange range = changedRange(a.data(), b.data(), 61);
    EXPECT_EQ(range.from, 0u);  // the length byte changed
    EXPECT_EQ(range.to, 12u);
    auto c = field("hello", 61), d = field("Hello", 61);
    range = changedRange(c.data(), d.data(), 61);
    EXPECT_EQ(range.from, 1u);
    EXPECT_EQ(range.to, 2u);
    range = changedRange(c.data(), c.data(), 61);
    EXPECT_EQ(range.from, range.to);
}

TEST(UndoLogNames, EveryByteOfANameComesBack) {
    std::string name = "lib dir/%done\n\x01\xff~!.DIR";
    std::string escaped = escapedName(name);
    EXPECT_EQ(escaped, "lib%20dir/%25done%0A%01%FF~!.DIR");
    std::string back;
    ASSERT_TRUE(unescapeName(escaped, back));
    EXPECT_EQ(back, name);
    EXPECT_FALSE(unescapeName("bad%2", back));
    EXPECT_FALSE(unescapeName("bad%zz", back));
    EXPECT_FALSE(unescapeName("with space", back));
}

}  // namespace
