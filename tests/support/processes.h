// Running the built programs as a user would: with no terminal at all (as
// from cron), and as an unprivileged user: the user nobody when the tests
// run as root (who ignores file permissions), the tests' own user otherwise.
#pragma once

#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;   // the exit status, or -1 when killed by a signal
    int termSignal = 0;    // the signal that ended it, if any
    std::string standardOutput;
    std::string standardError;
};

// Runs the program in its own session with no controlling terminal, standard
// input from /dev/null, and its output captured.
ProcessResult runWithoutTerminal(const std::vector<std::string>& argv,
                                 const std::string& workingDirectory,
                                 bool asNobody = false);

// True when a child can run unprivileged: this process is not root, or it
// is root and may switch to the user nobody. Tests of read-only files need
// it because root ignores file permissions.
bool canRunAsNobody();
// Makes this (forked) process unprivileged: as root it switches to the user
// nobody (false when it cannot); any other user already is.
bool dropToNobody();
// As root, hands the directory and everything in it to nobody; any other
// user owns it already.
void shareWithNobody(const std::string& directory);

// The run-time error line, "Runtime error NNN at SSSS:OOOO." and CR LF, as
// the whole of `output`: its code and its place ("SSSS:OOOO", four
// uppercase hexadecimal digits on each side). Code -1 when `output` is not
// exactly one such line.
struct ReportLine {
    int code = -1;
    std::string place;
};
ReportLine reportLineOf(const std::string& output);
