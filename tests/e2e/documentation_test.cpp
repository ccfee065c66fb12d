// What the README and the manual pages promise, held against the programs:
// every exit status a page or the README lists comes of a run made here;
// the options of --help, of the page and of the README are the same; every
// failure line shown as an example is one a program prints.
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "library_files.h"
#include "processes.h"
#include "terminal_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string sourceDirectory = std::string(SAMPLE_LIBRARY_DIRECTORY) + "/../..";

std::string textOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines of a manual page's section (.SH NAME up to the next .SH), with
// roff's "\-" as "-".
std::vector<std::string> pageSection(const std::string& page, const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(textOf(sourceDirectory + "/man/" + page))) {
        if (line.starts_with(".SH ")) inside = line == ".SH " + name;
        if (!inside || line.starts_with(".SH ")) continue;
        std::string plain;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") != 0) plain += line[i];
        }
        section.push_back(plain);
    }
    return section;
}

// The lines of a README section (its heading up to the next heading).
std::vector<std::string> readmeSection(const std::string& heading) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(textOf(sourceDirectory + "/README.md"))) {
        if (line.starts_with("#")) inside = line.substr(line.find(' ') + 1) == heading;
        if (inside && !line.starts_with("#")) section.push_back(line);
    }
    return section;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordCharacter(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '-'; }

// "-n", "--preview" and the like in a text (not the "-case" of "lower-case").
std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '-' || (at > 0 && isWordCharacter(text[at - 1]))) continue;
        std::size_t letters = text.compare(at, 2, "--") == 0 ? at + 2 : at + 1;
        if (letters >= text.size() || !isLetter(text[letters])) continue;
        std::size_t end = letters;
        while (end < text.size() && (isLetter(text[end]) || text[end] == '-')) ++end;
        found.insert(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// The terms of a page's tagged paragraphs (the line after each .TP).
std::vector<std::string> taggedTerms(const std::vector<std::string>& section) {
    std::vector<std::string> terms;
    for (std::size_t i = 0; i + 1 < section.size(); ++i) {
        if (section[i] == ".TP") terms.push_back(section[i + 1]);
    }
    return terms;
}

struct Program {
    std::string name, path, page;
};

const std::vector<Program>& programs() {
    static const std::vector<Program> list = {
        {"desctidy", DESCTIDY_PROGRAM, "desctidy.1"},
        {"linesift", LINESIFT_PROGRAM, "linesift.1"},
        {"desctidy-dump", DUMP_PROGRAM, "desctidy-dump.1"},
    };
    return list;
}

TEST(Documentation, OptionsOfHelpPageAndReadmeAreTheSame) {
    std::set<std::string> everyOption;
    ScratchDirectory empty;
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        ProcessResult help = runWithoutTerminal({program.path, "--help"}, empty.path);
        ASSERT_EQ(help.exitStatus, 0);
        std::set<std::string> helpOptions = optionsIn(help.standardOutput);
        std::set<std::string> pageOptions;
        for (const std::string& term : taggedTerms(pageSection(program.page, "OPTIONS"))) {
            for (const std::string& option : optionsIn(term)) pageOptions.insert(option);
        }
        EXPECT_EQ(pageOptions, helpOptions);
        for (const std::string& option : helpOptions) {
            // An option that takes a value, as --help shows it ("--charset=NAME"),
            // is given one.
            std::string given = option;
            if (help.standardOutput.find(option + "=NAME") != std::string::npos) given += "=utf-8";
            // One that names a file ("--undo-log=FILE"), a file not there.
            bool namesFile = help.standardOutput.find(option + "=FILE") != std::string::npos;
            if (namesFile) given.append("=").append(empty.file("none.log"));
            std::vector<std::string> argv = {program.path, given};
            // desctidy-dump needs a library, or an undo log alone.
            if (program.name == "desctidy-dump" && !namesFile) argv.push_back(SAMPLE_LIBRARY_DIRECTORY);
            ProcessResult result = runWithoutTerminal(argv, empty.path);
            EXPECT_NE(result.exitStatus, 64) << given << ": " << result.standardError;
        }
        everyOption.insert(helpOptions.begin(), helpOptions.end());
    }
    std::set<std::string> readmeOptions;
    for (const std::string& line : readmeSection("Options")) {
        if (!line.starts_with("| `")) continue;
        for (const std::string& option : optionsIn(line.substr(0, line.find(" | ")))) readmeOptions.insert(option);
    }
    EXPECT_EQ(readmeOptions, everyOption);
}

// ------------------------------------------------------------ exit statuses

// The sample library in a scratch directory, changed by `change`.
struct SampleCopy {
    ScratchDirectory scratch;
    std::string files = scratch.path + "/files/";
    explicit SampleCopy(const std::function<void(SampleCopy&)>& change = {}) {
        fs::copy(SAMPLE_LIBRARY_DIRECTORY, scratch.path, fs::copy_options::recursive);
        if (change) change(*this);
    }
    void config(const std::string& text) const { writeFileText(scratch.file("desctidy.cfg"), text); }
};

// A library whose preview runs past a pipe's buffer.
void writeLargeLibrary(const std::string& directory) {
    ProcessResult made = runWithoutTerminal({MAKE_LIBRARY_PROGRAM, directory, "--bases", "10",
                                             "--records-per-base", "300", "--data-path", "files/"},
                                            "/");
    ASSERT_EQ(made.exitStatus, 0) << made.standardError;
}

int shell(const std::string& script, const std::vector<std::string>& arguments, const std::string& directory) {
    std::vector<std::string> argv = {"/bin/bash", "-c", script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runWithoutTerminal(argv, directory).exitStatus;
}

// desctidy interrupted while it waits for a record another program locked.
int desctidyInterruptedWhileWaiting() {
    SampleCopy library;
    // Every listing file locked whole: whichever comes first waits.
    std::vector<int> locked;
    for (const auto& entry : fs::directory_iterator(library.files)) {
        if (entry.path().extension() != ".DIR") continue;
        int listing = ::open(entry.path().c_str(), O_RDWR);
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(listing, F_SETLK, &lock);
        locked.push_back(listing);
    }
    int status = shell("\"$0\" & sleep 1.5; kill -TERM $!; wait $!", {DESCTIDY_PROGRAM}, library.scratch.path);
    for (int listing : locked) ::close(listing);
    return status;
}

// linesift in a terminal on `library`, typing `keys` once it asks.
int linesiftInTerminal(const SampleCopy& library, const std::string& keys = "") {
    TerminalHarness terminal;
    if (!terminal.start({LINESIFT_PROGRAM}, library.scratch.path)) return -1;
    if (!keys.empty()) {
        terminal.pumpUntil([&] { return terminal.rowText(15).find("Do you want") != std::string::npos; });
        terminal.type(keys);
    }
    if (!terminal.waitForExit(30s)) return -1;
    return terminal.exitStatus();
}

// Statuses as the documents write them: a number, or the result codes.
const std::string resultCodes = "2 to 162";

struct StatusRun {
    std::string status;
    std::function<int()> run;  // the status it ended with
};

// A finished undo log, and a file that is none, in `directory`.
std::string finishedLog(const ScratchDirectory& directory) {
    writeFileText(directory.file("finished.log"),
                  "desctidy undo log 1\nprogram desctidy\ndirectory /\ndata-path \nfinished\n");
    return directory.file("finished.log");
}

std::string notALog(const ScratchDirectory& directory) {
    writeFileText(directory.file("notes.txt"), "not an undo log\n");
    return directory.file("notes.txt");
}

// linesift in a terminal with these arguments, ended when it exits.
int linesiftWith(const std::vector<std::string>& arguments) {
    ScratchDirectory empty;
    TerminalHarness terminal;
    std::vector<std::string> argv = {LINESIFT_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (!terminal.start(argv, empty.path) || !terminal.waitForExit(30s)) return -1;
    return terminal.exitStatus();
}

std::map<std::string, std::vector<StatusRun>> statusRuns() {
    auto emptyDirectory = [](const std::string& program, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), program);
        return [=] {
            ScratchDirectory empty;
            return runWithoutTerminal(arguments, empty.path).exitStatus;
        };
    };
    return {
        {"desctidy",
         {{"0", [] { SampleCopy l; return runWithoutTerminal({DESCTIDY_PROGRAM}, l.scratch.path).exitStatus; }},
          {"1", [] { SampleCopy l; return shell("\"$0\" --preview >/dev/full", {DESCTIDY_PROGRAM}, l.scratch.path); }},
          {"141",
           [] {
               ScratchDirectory large;
               writeLargeLibrary(large.path);
               return shell("set -o pipefail; \"$0\" --preview | head -c 1 >/dev/null", {DESCTIDY_PROGRAM},
                            large.path);
           }},
          {resultCodes, emptyDirectory(DESCTIDY_PROGRAM, {})},
          {"64", emptyDirectory(DESCTIDY_PROGRAM, {"--bogus"})},
          {"11",
           [] {
               ScratchDirectory d;
               return runWithoutTerminal({DESCTIDY_PROGRAM, "--undo=" + notALog(d)}, d.path).exitStatus;
           }},
          {"80",
           [] {
               ScratchDirectory d;
               return runWithoutTerminal({DESCTIDY_PROGRAM, "--undo-log=" + finishedLog(d)}, d.path).exitStatus;
           }},
          {"255", desctidyInterruptedWhileWaiting}}},
        {"linesift",
         {{"0", [] { SampleCopy l([](SampleCopy& c) { writeFileBytes(c.files + "extended.dat", {}); });
                     return linesiftInTerminal(l); }},
          {"1", emptyDirectory(LINESIFT_PROGRAM, {})},
          {resultCodes, [] { SampleCopy l([](SampleCopy& c) { ::unlink((c.files + "extended.dat").c_str()); });
                             return linesiftInTerminal(l); }},
          {"64", emptyDirectory(LINESIFT_PROGRAM, {"--bogus"})},
          {"11", [] { ScratchDirectory d; return linesiftWith({"--undo-log=" + notALog(d)}); }},
          {"80", [] { ScratchDirectory d; return linesiftWith({"--undo-log=" + finishedLog(d)}); }},
          {"255", [] { SampleCopy l; return linesiftInTerminal(l, "\x1C"); }}}},
        {"desctidy-dump",
         {{"0", [] { return runWithoutTerminal({DUMP_PROGRAM, SAMPLE_LIBRARY_DIRECTORY}, "/").exitStatus; }},
          {"1", emptyDirectory(DUMP_PROGRAM, {"."})},
          {"64", emptyDirectory(DUMP_PROGRAM, {})}}},
    };
}

bool inResultCodes(int status) { return status >= 2 && status <= 162; }

TEST(Documentation, EveryDocumentedExitStatusIsWhatAProgramExitsWith) {
    std::map<std::string, std::vector<StatusRun>> runs = statusRuns();
    std::set<std::string> everyStatus;
    for (const Program& program : programs()) {
        SCOPED_TRACE(program.name);
        std::set<std::string> documented, made;
        for (const std::string& term : taggedTerms(pageSection(program.page, "EXIT STATUS"))) {
            if (term.starts_with(".B ")) documented.insert(term.substr(3));
        }
        for (const StatusRun& run : runs[program.name]) {
            made.insert(run.status);
            int status = run.run();
            if (run.status == resultCodes) {
                EXPECT_TRUE(inResultCodes(status)) << status;
            } else {
                EXPECT_EQ(std::to_string(status), run.status);
            }
        }
        EXPECT_EQ(documented, made);
        everyStatus.insert(made.begin(), made.end());
    }
    // The README's table of statuses (the table of result codes follows it).
    std::set<std::string> readmeStatuses;
    bool inTable = false;
    for (const std::string& line : readmeSection("Exit status and the run-time error line")) {
        if (line.starts_with("| Exit status |")) inTable = true;
        if (!line.starts_with("|")) inTable = false;
        if (!inTable) continue;
        std::string cell = line.substr(2, line.find(" |", 1) - 2);
        if (cell == "the result code below") {
            readmeStatuses.insert(resultCodes);
        } else if (!cell.empty() && cell.find_first_not_of("0123456789") == std::string::npos) {
            readmeStatuses.insert(cell);
        }
    }
    EXPECT_EQ(readmeStatuses, everyStatus);
}

// ------------------------------------------------------------ failure lines

// Every line "desctidy: ..." or "linesift: ..." that the README or a page
// shows as an example, and the runs that print them.
std::vector<std::string> exampleFailureLines() {
    std::vector<std::string> examples;
    for (const std::string& line : linesOf(textOf(sourceDirectory + "/README.md"))) {
        if (line.starts_with("    desctidy: ") || line.starts_with("    linesift: ")) examples.push_back(line.substr(4));
    }
    for (const Program& program : programs()) {
        for (const std::string& line : pageSection(program.page, "DIAGNOSTICS")) {
            if (line.starts_with(".B " + program.name + ": ")) examples.push_back(line.substr(3));
        }
    }
    return examples;
}

std::string printedFailureLines() {
    std::string printed;
    auto desctidyIn = [&](const std::function<void(SampleCopy&)>& change) {
        SampleCopy library(change);
        printed += runWithoutTerminal({DESCTIDY_PROGRAM}, library.scratch.path).standardError;
    };
    desctidyIn([](SampleCopy& l) { ::unlink((l.files + "fbases.dat").c_str()); });
    desctidyIn([](SampleCopy& l) { ::unlink((l.files + "GAMES.DIR").c_str()); });
    desctidyIn([](SampleCopy& l) { l.config("files/old/bbs/\r\n1\r\n"); });
    desctidyIn([](SampleCopy& l) { l.config("files/\n1\n"); });
    desctidyIn([](SampleCopy& l) { l.config("files\r\n1\r\n"); });
    desctidyIn([](SampleCopy& l) { l.config(""); });
    desctidyIn([](SampleCopy& l) { l.config("\xEF\xBB\xBF" "files/\r\n1\r\n"); });
    desctidyIn([](SampleCopy& l) { ::chmod((l.files + "fbases.dat").c_str(), 0444); });
    // linesift reaches its files only in a terminal, where the line shows.
    SampleCopy library([](SampleCopy& l) { ::unlink((l.files + "extended.dat").c_str()); });
    TerminalHarness terminal;
    if (terminal.start({LINESIFT_PROGRAM}, library.scratch.path) && terminal.waitForExit(30s)) {
        for (int row = 1; row <= 25; ++row) printed += terminal.rowText(row) + "\n";
    }
    return printed;
}

TEST(Documentation, EveryExampleFailureLineIsOneAProgramPrints) {
    std::vector<std::string> examples = exampleFailureLines();
    EXPECT_GE(examples.size(), 3u);
    std::string printed = printedFailureLines();
    for (const std::string& example : examples) {
        // A terminal's row keeps the line's spaces after its text; a line
        // that fits one row is found whole there too.
        EXPECT_NE(printed.find(example), std::string::npos) << example << "\nprinted:\n" << printed;
    }
}

}  // namespace
