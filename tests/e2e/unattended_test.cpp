// The README's crontab lines run as cron runs them: as a user who is not
// root, under `env -i` with only cron's variables and the crontab's own
// PATH, with "\%" made "%"; and the systemd units of examples/ pass
// systemd-analyze verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "fault_runs.h"
#include "library_files.h"
#include "processes.h"

namespace {

namespace fs = std::filesystem;

const std::string sourceDirectory = std::string(SAMPLE_LIBRARY_DIRECTORY) + "/../..";

// Where the README's lines have the library.
const std::string readmeLibrary = "/srv/bbs";

// The code blocks of the README's section on cron, each a list of lines.
std::vector<std::vector<std::string>> cronBlocks() {
    std::ifstream in(sourceDirectory + "/README.md");
    std::vector<std::vector<std::string>> blocks;
    bool inSection = false, inBlock = false;
    for (std::string line; std::getline(in, line);) {
        if (!inBlock && line.starts_with("#")) inSection = line == "### Running unattended (cron)";
        if (!inSection) continue;
        if (line.starts_with("```")) {
            inBlock = !inBlock;
            if (inBlock) blocks.emplace_back();
        } else if (inBlock) {
            blocks.back().push_back(line);
        }
    }
    return blocks;
}

struct Crontab {
    std::string path;                   // its PATH= line
    std::vector<std::string> commands;  // each job's command, as cron gives it to the shell
};

// A job's command as cron runs it: after the five time fields, "\%" as "%";
// an unescaped "%" (the start of the command's standard input) is noted.
std::string commandOf(const std::string& job, bool& barePercent) {
    std::istringstream fields(job);
    std::string field;
    for (int i = 0; i < 5; ++i) fields >> field;
    std::string rest;
    std::getline(fields, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    std::string command;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == '%') {
            command += '%';
            ++i;
        } else {
            if (rest[i] == '%') barePercent = true;
            command += rest[i];
        }
    }
    return command;
}

Crontab crontabOf(const std::vector<std::string>& lines, const std::string& path) {
    Crontab crontab{path, {}};
    for (const std::string& line : lines) {
        if (line.empty() || line.starts_with("#")) continue;
        if (line.starts_with("PATH=")) {
            crontab.path = line.substr(5);
            continue;
        }
        bool barePercent = false;
        crontab.commands.push_back(commandOf(line, barePercent));
        EXPECT_FALSE(barePercent) << "a % cron would take as the end of the command: " << line;
    }
    return crontab;
}

// The board's user: nobody when the tests run as root, with a home of its
// own; the library a copy of the sample, owned by that user.
struct BoardUser {
    ScratchDirectory scratch;
    std::string home = scratch.file("home");
    std::string library = scratch.file("bbs");
    BoardUser() {
        ::mkdir(home.c_str(), 0755);
        fs::copy(SAMPLE_LIBRARY_DIRECTORY, library, fs::copy_options::recursive);
        shareWithNobody(scratch.path);
    }

    // `command` as cron runs it for this user: /bin/sh in the home
    // directory, with nothing of this process's environment. The library's
    // place (/srv/bbs) is the one word of the line changed.
    ProcessResult run(std::string command, const Crontab& crontab) const {
        for (std::size_t at; (at = command.find(readmeLibrary)) != std::string::npos;) {
            command.replace(at, readmeLibrary.size(), library);
        }
        // The build's programs first: the test does not install them.
        std::string path = fs::path(DESCTIDY_PROGRAM).parent_path().string() + ":" + crontab.path;
        return runWithoutTerminal({"/usr/bin/env", "-i", "HOME=" + home, "LOGNAME=nobody", "SHELL=/bin/sh",
                                   "PATH=" + path, "/bin/sh", "-c", command},
                                  home, true);
    }
};

std::string textOf(const std::string& path) {
    Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

mode_t modeOf(const std::string& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

void makeOld(const std::string& path, int days) {
    writeFileText(path, "");
    struct utimbuf times{};
    times.actime = times.modtime = ::time(nullptr) - days * 24 * 3600;
    ::utime(path.c_str(), &times);
}

TEST(Unattended, TheReadmesCrontabRunsAsPastedForTheBoardsUser) {
    if (!canRunAsNobody()) GTEST_SKIP() << "runs as root, and there is no user nobody to run the lines as";
    std::vector<std::vector<std::string>> blocks = cronBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    Crontab crontab = crontabOf(blocks[0], "");
    // Both install places: the package's and cmake --install's.
    EXPECT_NE((":" + crontab.path + ":").find(":/usr/bin:"), std::string::npos) << crontab.path;
    EXPECT_NE((":" + crontab.path + ":").find(":/usr/local/bin:"), std::string::npos) << crontab.path;
    ASSERT_EQ(crontab.commands.size(), 2u);

    BoardUser user;
    LibrarySnapshot before = snapshotOf(user.library + "/files");
    // The tidying run: nothing on either stream (cron mails nothing), the
    // library tidied, the day's undo log where only the user can reach it.
    ProcessResult tidied = user.run(crontab.commands[0], crontab);
    EXPECT_EQ(tidied.exitStatus, 0) << tidied.standardError;
    EXPECT_EQ(tidied.standardOutput, "");
    EXPECT_EQ(tidied.standardError, "");
    EXPECT_NE(describeDifference(before, snapshotOf(user.library + "/files")), "");
    std::string logs = user.home + "/desctidy-undo";
    EXPECT_EQ(modeOf(logs), 0700u);
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(logs)) made.push_back(entry.path().filename().string());
    ASSERT_EQ(made.size(), 1u);
    // The day's date, as date +%F gives it: 2027-01-31.log.
    auto isDate = [](const std::string& name) {
        if (name.size() != 14 || !name.ends_with(".log") || name[4] != '-' || name[7] != '-') return false;
        return std::all_of(name.begin(), name.begin() + 10, [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    };
    EXPECT_TRUE(isDate(made[0])) << made[0];
    EXPECT_EQ(modeOf(logs + "/" + made[0]), 0600u);

    // The clean-up: a log of 40 days ago goes, the day's and one of 20 days
    // stay.
    makeOld(logs + "/old.log", 40);
    makeOld(logs + "/recent.log", 20);
    shareWithNobody(user.scratch.path);
    ProcessResult cleaned = user.run(crontab.commands[1], crontab);
    EXPECT_EQ(cleaned.exitStatus, 0) << cleaned.standardError;
    EXPECT_EQ(cleaned.standardError, "");
    EXPECT_FALSE(fs::exists(logs + "/old.log"));
    EXPECT_TRUE(fs::exists(logs + "/recent.log"));
    EXPECT_TRUE(fs::exists(logs + "/" + made[0]));
}

TEST(Unattended, TheReadmesLoggingLineKeepsALogOnlyTheUserCanRead) {
    if (!canRunAsNobody()) GTEST_SKIP() << "runs as root, and there is no user nobody to run the lines as";
    std::vector<std::vector<std::string>> blocks = cronBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    Crontab crontab = crontabOf(blocks[1], crontabOf(blocks[0], "").path);
    ASSERT_EQ(crontab.commands.size(), 1u);

    BoardUser user;
    ProcessResult tidied = user.run(crontab.commands[0], crontab);
    EXPECT_EQ(tidied.exitStatus, 0) << tidied.standardError;
    EXPECT_EQ(tidied.standardOutput + tidied.standardError, "");
    std::string log = user.home + "/desctidy.log";
    EXPECT_EQ(modeOf(log), 0600u);
    EXPECT_EQ(textOf(log), "");

    // A failure: its lines and the status in the log, nothing mailed.
    ::unlink((user.library + "/files/fbases.dat").c_str());
    ProcessResult failed = user.run(crontab.commands[0], crontab);
    EXPECT_EQ(failed.exitStatus, 0);
    EXPECT_EQ(failed.standardOutput + failed.standardError, "");
    EXPECT_EQ(textOf(log),
              "Runtime error 002 at 0002:0026.\r\n"
              "desctidy: files/fbases.dat: No such file or directory\n"
              "desctidy: status 2\n");
}

TEST(Unattended, TheSystemdUnitsOfTheExamplesPassVerify) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0 && ::access("/bin/systemd-analyze", X_OK) != 0) {
        GTEST_SKIP() << "no systemd-analyze here";
    }
    std::string units = sourceDirectory + "/examples/systemd/";
    // --man=no: the pages of Documentation= are installed with the package,
    // not here.
    ProcessResult verified = runWithoutTerminal(
        {"/usr/bin/env", "systemd-analyze", "verify", "--man=no", units + "desctidy.service", units + "desctidy.timer"},
        "/");
    EXPECT_EQ(verified.exitStatus, 0) << verified.standardOutput << verified.standardError;
    EXPECT_EQ(verified.standardError, "");
}

}  // namespace
