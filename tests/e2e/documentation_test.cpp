// What the README and the manual pages promise, held against the programs:
// every exit status a page or the README lists comes of a run made here;
// the options of --help, of the page and of the README are the same; every
// failure line shown as an example is one a program prints.
#include <gtest/gtest.h>

#include <algorithm>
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

#include "cleanup_rules.h"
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

// The options of each program in the README: the rows of the Options table
// that name it in their Programs column, and the synopsis of its entry
// under Tools where it has one.
std::map<std::string, std::set<std::string>> readmeOptions() {
    std::map<std::string, std::set<std::string>> options;
    for (const std::string& line : readmeSection("Options")) {
        if (!line.starts_with("| `")) continue;
        std::size_t optionsEnd = line.find(" | ");
        std::size_t programsEnd = line.find(" | ", optionsEnd + 3);
        std::string named = line.substr(optionsEnd + 3, programsEnd - optionsEnd - 3);
        for (const Program& program : programs()) {
            if (named.find("`" + program.name + "`") == std::string::npos) continue;
            for (const std::string& option : optionsIn(line.substr(0, optionsEnd))) {
                options[program.name].insert(option);
            }
        }
    }
    return options;
}

// The options that the entry "- `NAME ..." of the README's Tools section
// shows.
std::set<std::string> toolEntryOptions(const std::string& name) {
    std::string entry;
    bool inside = false;
    for (const std::string& line : readmeSection("Tools")) {
        if (line.starts_with("- ")) inside = line.starts_with("- `" + name + " ");
        if (inside) entry += line + " ";
    }
    return optionsIn(entry);
}

// The options of the sentence of a README section that begins with `start`.
std::set<std::string> sentenceOptions(const std::string& heading, const std::string& start) {
    std::string text;
    for (const std::string& line : readmeSection(heading)) text += line + " ";
    std::size_t begin = text.find(start);
    if (begin == std::string::npos) return {};
    return optionsIn(text.substr(begin, text.find(". ", begin) - begin));
}

TEST(Documentation, OptionsOfHelpPageAndReadmeAreTheSame) {
    ScratchDirectory empty;
    std::map<std::string, std::set<std::string>> readme = readmeOptions();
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
        EXPECT_EQ(readme[program.name], helpOptions) << "the README's Options table";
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
    }
    // The viewer's entry under Tools and linesift's section name every
    // option of their --help.
    ProcessResult dumpHelp = runWithoutTerminal({DUMP_PROGRAM, "--help"}, empty.path);
    EXPECT_EQ(toolEntryOptions("desctidy-dump"), optionsIn(dumpHelp.standardOutput));
    ProcessResult linesiftHelp = runWithoutTerminal({LINESIFT_PROGRAM, "--help"}, empty.path);
    EXPECT_EQ(sentenceOptions("linesift", "It takes the options"), optionsIn(linesiftHelp.standardOutput));
}

// Every line of every program's --help fits an 80-column terminal.
TEST(Documentation, NoHelpLineIsWiderThan80Columns) {
    std::vector<std::string> paths = {MAKE_LIBRARY_PROGRAM};
    for (const Program& program : programs()) paths.push_back(program.path);
    ScratchDirectory empty;
    for (const std::string& path : paths) {
        ProcessResult help = runWithoutTerminal({path, "--help"}, empty.path);
        // make_library shows its usage on standard error.
        std::string text = help.standardOutput + help.standardError;
        EXPECT_FALSE(text.empty()) << path;
        for (const std::string& line : linesOf(text)) {
            std::size_t columns = 0;
            for (unsigned char c : line) columns += (c & 0xC0) != 0x80;  // UTF-8: one column a character
            EXPECT_LE(columns, 80u) << path << ": \"" << line << "\"";
        }
    }
}

// ------------------------------------------------------------ case rules

// A text with its runs of blanks (line ends included) made one space.
std::string oneSpaced(const std::string& text) {
    std::string spaced;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank) spaced += c;
        else if (!spaced.empty() && spaced.back() != ' ') spaced += ' ';
    }
    return spaced;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return oneSpaced(text);
}

std::string cleaned(const std::string& text, CaseMode mode) {
    return std::string(cleanText(makeText(text), mode).text());
}

// "1, 2 and 4": the characters of the rules in a list of prose.
std::string listed(const std::vector<std::string>& items) {
    std::string list;
    for (std::size_t i = 0; i < items.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    }
    return list;
}

// The rules as --help, the README's table and prose, desctidy(1) and
// scripts/try-sample describe them are the rows of caseRules: each rule's
// character and name, the README's example of each, the characters that
// choose a rule and the rules that lower an acronym.
TEST(Documentation, CaseRulesAreTheRulesOfTheCode) {
    std::vector<const CaseRule*> chosen;  // the rules a character names
    const CaseRule& otherwise = caseRuleOf(CaseMode::Unchanged);
    std::vector<std::string> lowersAcronyms, keepsAcronyms;
    for (const CaseRule& rule : caseRules) {
        if (rule.character == anyOtherCharacter) continue;
        chosen.push_back(&rule);
        std::string character(1, static_cast<char>(rule.character));
        (cleaned("DOS", rule.mode) != "DOS" ? lowersAcronyms : keepsAcronyms).push_back(character);
    }
    ASSERT_FALSE(chosen.empty());
    auto characterOf = [](const CaseRule* rule) { return std::string(1, static_cast<char>(rule->character)); };

    // --help: "the case rule (1 title case, 2 sentence case, ...; anything else ...)".
    ScratchDirectory empty;
    std::string help = oneSpaced(runWithoutTerminal({DESCTIDY_PROGRAM, "--help"}, empty.path).standardOutput);
    std::string helpRules;
    for (const CaseRule* rule : chosen) {
        helpRules += (helpRules.empty() ? "" : ", ") + characterOf(rule) + " " + rule->name;
    }
    EXPECT_NE(help.find("the case rule (" + helpRules + "; anything else leaves the case alone)"),
              std::string::npos) << help;

    // The README's table: one row a rule, its name and its example as the
    // code makes it.
    std::vector<std::string> section = readmeSection("desctidy.cfg");
    std::vector<std::string> rows;
    bool inTable = false;
    for (const std::string& line : section) {
        if (line.starts_with("| Case rule |")) inTable = true;
        if (!line.starts_with("|")) inTable = false;
        if (inTable && !line.starts_with("| Case rule |") && !line.starts_with("|---")) rows.push_back(line);
    }
    EXPECT_EQ(rows.size(), caseRuleCount);
    const std::string example = "  hello WORLD";
    for (std::size_t i = 0; i < caseRuleCount && rows.size() == caseRuleCount; ++i) {
        const CaseRule& rule = i < chosen.size() ? *chosen[i] : otherwise;
        std::string first = i < chosen.size() ? "| `" + characterOf(&rule) + "` | " : "| anything else";
        EXPECT_TRUE(rows[i].starts_with(first)) << rows[i];
        std::string second = rows[i].substr(rows[i].find(" | ") + 3);
        EXPECT_TRUE(second.starts_with(rule.name)) << rows[i] << " is not " << rule.name;
        EXPECT_TRUE(rows[i].ends_with("| `" + cleaned(example, rule.mode) + "` |")) << rows[i];
    }
    std::string readme = joined(section);
    std::string range = characterOf(chosen.front()) + " to " + characterOf(chosen.back());
    EXPECT_NE(readme.find("a character other than " + range), std::string::npos) << range;
    EXPECT_NE(readme.find("Rules " + listed(lowersAcronyms) + " lower the letters of acronyms"),
              std::string::npos) << listed(lowersAcronyms);
    EXPECT_NE(readme.find("rule " + listed(keepsAcronyms) + " or a character other than"), std::string::npos);

    // desctidy(1): ".B 1" and the rule's name, for each rule, and no other.
    std::vector<std::string> files = pageSection("desctidy.1", "FILES");
    std::vector<std::string> pageRules;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        if (files[i].size() != 4 || !files[i].starts_with(".B ")) continue;
        pageRules.push_back(files[i].substr(3));
        auto rule = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const CaseRule* r) { return characterOf(r) == pageRules.back(); });
        ASSERT_NE(rule, chosen.end()) << files[i];
        EXPECT_TRUE(files[i + 1].starts_with((*rule)->name)) << files[i + 1];
    }
    std::vector<std::string> characters;
    for (const CaseRule* rule : chosen) characters.push_back(characterOf(rule));
    EXPECT_EQ(pageRules, characters);
    EXPECT_NE(joined(files).find("Rules " + listed(lowersAcronyms) + " lower acronyms"), std::string::npos);

    // scripts/try-sample: `1) rule="1, title case" ;;` for each, and
    // `*) rule="unchanged case"`.
    std::string script = textOf(sourceDirectory + "/scripts/try-sample");
    for (const CaseRule* rule : chosen) {
        std::string branch = characterOf(rule) + ") rule=\"" + characterOf(rule) + ", " + rule->name + "\" ;;";
        EXPECT_NE(script.find(branch), std::string::npos) << branch;
    }
    EXPECT_NE(script.find(std::string("*) rule=\"") + otherwise.name + "\" ;;"), std::string::npos);
    std::size_t branches = 0;
    for (std::size_t at = script.find(") rule=\""); at != std::string::npos; at = script.find(") rule=\"", at + 1)) {
        ++branches;
    }
    EXPECT_EQ(branches, caseRuleCount);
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
    desctidyIn([](SampleCopy& l) { l.config("files/fbases.dat/\r\n1\r\n"); });
    desctidyIn([](SampleCopy& l) {
        // The third base's name emptied: its length byte, byte 41 of its record.
        Bytes bases = readFileBytes(l.files + "fbases.dat");
        bases.at(2 * 237 + 41) = 0;
        writeFileBytes(l.files + "fbases.dat", bases);
    });
    desctidyIn([](SampleCopy& l) {
        ::unlink((l.files + "GAMES.DIR").c_str());
        ::mkfifo((l.files + "GAMES.DIR").c_str(), 0644);
    });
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
