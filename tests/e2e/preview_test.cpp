// desctidy --preview: every text a run would change, where it is and before
// and after, then a summary; nothing is written, on a library the user may
// only read too; a failure stops it like a run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"
#include "charsets.h"
#include "cleanup_rules.h"
#include "cp437.h"
#include "text_display.h"

namespace {

namespace fs = std::filesystem;

// The small library of the fault tests (data path "", title case): ALPHA.DIR
// of three records, an empty BETA.DIR and two records of extended.dat.
const char* const smallPreview =
    "ALPHA.DIR\n"
    "  #1     before «   shouting CAPITALS here»\n"
    "         after  «Shouting Capitals Here»\n"
    "  #2     before «◘◙♪♀mixed Case wOrDs»\n"
    "         after  «Mixed Case Words»\n"
    "\n"
    "extended.dat\n"
    "  #1.1   before «  first LINE»\n"
    "         after  «First Line»\n"
    "  #1.2   before «second line»\n"
    "         after  «Second Line»\n"
    "  #1.4   before «♪♪FOURTH»\n"
    "         after  «Fourth»\n"
    "  #2.1   before «one»\n"
    "         after  «One»\n"
    "  #2.2   before «  TWO  two»\n"
    "         after  «Two  Two»\n"
    "  #2.3   before «three»\n"
    "         after  «Three»\n"
    "  #2.4   before «four four»\n"
    "         after  «Four Four»\n"
    "\n"
    "9 of 11 texts would change, in 2 of 3 files\n";

void expectUntouched(const std::string& directory, const LibrarySnapshot& files,
                     const ModificationTimes& times) {
    EXPECT_EQ(describeDifference(files, snapshotOf(directory)), "");
    EXPECT_EQ(modificationTimesOf(directory), times);
}

TEST(Preview, ShowsEveryChangeAndWritesNothing) {
    for (const char* option : {"--preview", "--dry-run", "-n"}) {
        SCOPED_TRACE(option);
        ScratchDirectory work;
        writeSmallLibrary(work.path, 0);
        ageFiles(work.path);
        LibrarySnapshot files = snapshotOf(work.path);
        ModificationTimes times = modificationTimesOf(work.path);
        ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM, option}, work.path);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, smallPreview);
        EXPECT_EQ(result.standardError, "");
        expectUntouched(work.path, files, times);
    }
}

// The preview in the charset of the option or of the locale: the expected
// text above with each of its glyphs as the charset shows it in a line.
std::string inCharset(const std::string& utf8, Charset charset) {
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) character = (character << 6) | (utf8[at + i] & 0x3F);
        at += length;
        if (character == U'\n') {
            out += '\n';
            continue;
        }
        const CharsetGlyph& glyph = charsetGlyph(charset, static_cast<std::uint8_t>(cp437FromUnicode(character)));
        if (glyph.form == GlyphForm::Characters) {
            out.append(glyph.bytes, glyph.length);
        } else {
            out += glyph.plain;
        }
    }
    return out;
}

TEST(Preview, PrintsInTheTerminalsCharset) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    struct Case {
        std::vector<std::string> command;
        Charset charset;
    };
    const std::string program = DESCTIDY_PROGRAM;
    const Case cases[] = {
        {{program, "-n", "--charset=latin1"}, Charset::Latin1},
        {{program, "--charset=ascii", "-n"}, Charset::Ascii},
        {{program, "-n", "--charset", "cp437"}, Charset::Cp437},
        {{"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_CTYPE", "LANG=xx_XX.ISO-8859-15", program, "-n"}, Charset::Latin1},
        {{"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_CTYPE", "LANG=xx_XX.KOI8-R", program, "-n"}, Charset::Ascii},
        {{"/usr/bin/env", "LC_ALL=C", program, "-n"}, Charset::Utf8},
        {{"/usr/bin/env", "LC_ALL=xx_XX.ISO-8859-1", program, "-n", "--charset=utf-8"}, Charset::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[c.command.size() - 1] + " " + std::string(charsetName(c.charset)));
        ProcessResult result = runWithoutTerminal(c.command, work.path);
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardOutput, inCharset(smallPreview, c.charset));
    }
    // Stand-ins where the charset lacks a glyph: ◘◙♪♀ in line 2 of ALPHA.DIR.
    EXPECT_NE(inCharset(smallPreview, Charset::Ascii).find("before <#0dfmixed Case wOrDs>"), std::string::npos);
}

// As the user nobody, on files and directories nobody may only read (root
// ignores permissions, so the child switches to nobody first).
TEST(Preview, WorksOnALibraryTheUserMayOnlyRead) {
    if (!canRunAsNobody()) GTEST_SKIP() << "runs as root, and there is no user nobody to switch to";
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    shareWithNobody(work.path);
    ageFiles(work.path);
    for (const auto& entry : fs::recursive_directory_iterator(work.path)) {
        ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    }
    ::chmod(work.path.c_str(), 0555);
    LibrarySnapshot files = snapshotOf(work.path);
    ModificationTimes times = modificationTimesOf(work.path);
    ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM, "--preview"}, work.path, true);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
    EXPECT_EQ(result.standardOutput, smallPreview);
    expectUntouched(work.path, files, times);
    // A run is refused there: every library file is opened for writing.
    ProcessResult run = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path, true);
    EXPECT_EQ(run.exitStatus, 5);
    ::chmod(work.path.c_str(), 0755);
}

// "file #label" -> the two shown texts, from a preview's output.
using Changes = std::map<std::string, std::pair<std::string, std::string>>;

Changes changesInPreview(const std::string& output) {
    Changes changes;
    std::string heading;
    std::size_t at = 0;
    std::vector<std::string> lines;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end + 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line.find(" texts would change, in ") != std::string::npos) continue;
        if (line[0] != ' ') {
            heading = line;
            continue;
        }
        std::size_t before = line.find(" before ");
        if (!line.starts_with("  #") || before == std::string::npos || i + 1 >= lines.size()) {
            ADD_FAILURE() << "unexpected line: " << line;
            continue;
        }
        std::string label = line.substr(2, line.find(' ', 2) - 2);
        std::size_t after = lines[i + 1].find(" after  ");
        EXPECT_NE(after, std::string::npos) << lines[i + 1];
        changes[heading + " " + label] = {line.substr(before + 8), lines[i + 1].substr(after + 8)};
        ++i;
    }
    return changes;
}

// The texts whose field bytes differ between two snapshots of a library.
Changes changesBetween(const LibrarySnapshot& before, const LibrarySnapshot& after) {
    Changes changes;
    for (const auto& [name, old] : before) {
        const Bytes& now = after.at(name);
        bool listing = name.ends_with(".DIR");
        bool extended = name.ends_with("extended.dat");
        if (!listing && !extended) continue;
        std::size_t recordSize = listing ? 146 : 204;
        for (std::size_t record = 0; (record + 1) * recordSize <= old.size(); ++record) {
            for (int line = listing ? 0 : 1; line <= (listing ? 0 : 4); ++line) {
                std::size_t field = record * recordSize + (listing ? 13 : 51 * (line - 1));
                std::size_t size = listing ? 61 : 51;
                auto text = [&](const Bytes& bytes) {
                    std::size_t length = std::min<std::size_t>(bytes[field], size - 1);
                    return shownText({reinterpret_cast<const char*>(&bytes[field + 1]), length});
                };
                if (!std::equal(&old[field], &old[field] + size, &now[field])) {
                    changes[name + " " + recordLabel(record + 1, line)] = {text(old), text(now)};
                }
            }
        }
    }
    return changes;
}

// A preview shows exactly what the run that follows it changes, under every
// case rule, on a generated library.
TEST(Preview, ShowsExactlyWhatTheRunThenChanges) {
    for (const CaseRule& rule : caseRules) {
        // The rule no character names: one that chooses none.
        std::string caseMode(1, rule.character == anyOtherCharacter ? 'x' : static_cast<char>(rule.character));
        SCOPED_TRACE("case rule " + caseMode);
        ScratchDirectory work;
        ProcessResult generated = runWithoutTerminal(
            {MAKE_LIBRARY_PROGRAM, work.path, "--bases", "3", "--records-per-base", "40", "--extended",
             "30", "--seed", "7", "--data-path", "files/", "--case-mode", caseMode},
            "/");
        ASSERT_EQ(generated.exitStatus, 0) << generated.standardError;
        LibrarySnapshot before = snapshotOf(work.path);
        ProcessResult preview = runWithoutTerminal({DESCTIDY_PROGRAM, "-n"}, work.path);
        ASSERT_EQ(preview.exitStatus, 0) << preview.standardOutput;
        ASSERT_EQ(describeDifference(before, snapshotOf(work.path)), "");
        ProcessResult run = runWithoutTerminal({DESCTIDY_PROGRAM}, work.path);
        ASSERT_EQ(run.exitStatus, 0) << run.standardOutput;
        Changes shown = changesInPreview(preview.standardOutput);
        Changes changed = changesBetween(before, snapshotOf(work.path));
        EXPECT_FALSE(changed.empty());
        EXPECT_EQ(shown, changed);
        std::string summary = std::to_string(changed.size()) + " of " +
                              std::to_string(3 * 40 + 4 * 30) + " texts would change";
        EXPECT_NE(preview.standardOutput.find(summary), std::string::npos) << summary;
    }
}

// A failure stops the preview with the report line after what it has shown,
// the status of the code and the line naming the file on standard error.
TEST(Preview, AFailureStopsItLikeARun) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> arrange;
        int code;
        const char* place;  // the check-site table's (check_sites.h)
        std::string error;
    } cases[] = {
        {"50 stray bytes after extended.dat's last record", [](const std::string&) {}, 100, "0007:005B",
         "desctidy: lib/extended.dat: 458 bytes: 50 bytes after the last whole 204-byte record\n"},
        {"missing listing file", [](const std::string& d) { fs::remove(d + "/lib/GAMMA.DIR"); }, 2, "0007:0054",
         "desctidy: lib/GAMMA.DIR: No such file or directory\n"},
        {"data path without its trailing /", [](const std::string& d) { writeConfig(d, "lib", '3'); },
         2, "0007:0050",
         "desctidy: libfbases.dat: No such file or directory\n"
         "desctidy: hint: the data path \"lib\" does not end in \"/\"; file names are put right "
         "after it\n"},
        {"fbases.dat a directory",
         [](const std::string& d) {
             fs::remove(d + "/lib/fbases.dat");
             fs::create_directory(d + "/lib/fbases.dat");
         },
         // Refused at the open, although opened for reading only.
         5, "0007:0050", "desctidy: lib/fbases.dat: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory work;
        writeSmallLibrary(work.path, 1);
        c.arrange(work.path);
        LibrarySnapshot files = snapshotOf(work.path);
        ProcessResult result = runWithoutTerminal({DESCTIDY_PROGRAM, "--preview"}, work.path);
        EXPECT_EQ(result.exitStatus, c.code);
        const std::string& out = result.standardOutput;
        std::size_t report = out.rfind("Runtime error ");
        ASSERT_NE(report, std::string::npos) << out;
        ReportLine line = reportLineOf(out.substr(report));
        EXPECT_EQ(line.code, c.code) << out;
        EXPECT_EQ(line.place, c.place) << out;
        EXPECT_EQ(result.standardError, c.error);
        EXPECT_EQ(describeDifference(files, snapshotOf(work.path)), "");
    }
}

// Runs desctidy --preview in `directory` with standard output on `output`
// and standard error on a pipe; the exit status (-1 after a signal) and what
// came on standard error. `closeError` closes that pipe's reading end first.
std::pair<int, std::string> previewWithOutput(const std::string& directory, int output, bool closeError) {
    int errors[2];
    if (::pipe(errors) != 0) return {-2, ""};
    if (closeError) ::close(errors[0]);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::dup2(output, 1) < 0 || ::dup2(errors[1], 2) < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execl(DESCTIDY_PROGRAM, DESCTIDY_PROGRAM, "--preview", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(errors[1]);
    std::string message;
    char buffer[256];
    if (!closeError) {
        for (ssize_t got; (got = ::read(errors[0], buffer, sizeof buffer)) > 0;) message.append(buffer, got);
        ::close(errors[0]);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return {-2, message};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, message};
}

// A preview that cannot be written (a full disk) ends with status 1 and
// says so, never as a success.
TEST(Preview, AnUnwritableListingIsAFailure) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 0);
    int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto [status, message] = previewWithOutput(work.path, full, false);
    ::close(full);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(message, "desctidy: standard output: No space left on device\n");
}

// A stop whose readers have gone away (both pipes closed) still exits with
// its code, not by SIGPIPE.
TEST(Preview, AStopKeepsItsStatusWhenNobodyReads) {
    ScratchDirectory work;
    writeSmallLibrary(work.path, 1);  // extended.dat ends in a piece: 100
    int listing[2];
    ASSERT_EQ(::pipe(listing), 0);
    ::close(listing[0]);
    int status = previewWithOutput(work.path, listing[1], true).first;
    ::close(listing[1]);
    EXPECT_EQ(status, 100);
}

}  // namespace
