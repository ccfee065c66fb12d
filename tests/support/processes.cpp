/*
 * Runs a program in a child process cut off from the terminal, returns its two outputs with its
 * exit status or signal, and picks code and place out of an error report. When the tests run as
 * root, the child can give up root for nobody; files it must write have to be handed over with
 * shareWithNobody before the run, once they are created.
 */
#include "processes.h"

#include <cerrno>
#include <string_view>
#include <fcntl.h>
#include <grp.h>
#include <ftw.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool nobodyIds(uid_t& uid, gid_t& gid) {
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) return false;
    uid = entry->pw_uid;
    gid = entry->pw_gid;
    return true;
}

// Returns 0 whatever happens, so one entry that cannot be handed over does not stop the walk;
// lchown changes a symbolic link itself, not its target.
int shareEntry(const char* path, const struct stat*, int, struct FTW*) {
    uid_t uid;
    gid_t gid;
    if (nobodyIds(uid, gid)) {
        if (::lchown(path, uid, gid) != 0) return 0;
    }
    return 0;
}

// Both pipes are watched together: reading one to its end first would hang if the child filled the
// other and waited.
void readAll(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, 120000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // poll skips negative descriptors, so the closed pipe is not reported again.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
}

}  // namespace

bool dropToNobody() {
    if (::geteuid() != 0) return true;
    uid_t uid;
    gid_t gid;
    if (!nobodyIds(uid, gid)) return false;
    // The user goes last, because without root the process could no longer change its groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
}

bool canRunAsNobody() {
    uid_t uid;
    gid_t gid;
    return ::geteuid() != 0 || nobodyIds(uid, gid);
}

void shareWithNobody(const std::string& directory) {
    if (::geteuid() != 0) return;
    ::nftw(directory.c_str(), shareEntry, 16, FTW_PHYS);
}

ProcessResult runWithoutTerminal(const std::vector<std::string>& argv,
                                 const std::string& workingDirectory, bool asNobody) {
    ProcessResult result;
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // a new session has no controlling terminal
        int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        // The child leaves with 126, 125 or 127 when a step before the program fails; _exit skips
        // the exit handlers and buffers copied from the parent.
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        if (asNobody && !dropToNobody()) ::_exit(125);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // Reading comes before waiting, since a child blocked on a full pipe would not end.
    readAll(outPipe[0], errPipe[0], result.standardOutput, result.standardError);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.termSignal = WTERMSIG(status);
    }
    return result;
}

ReportLine reportLineOf(const std::string& output) {
    auto digits = [&output](std::size_t from, std::size_t count, bool hex) {
        for (std::size_t i = from; i < from + count; ++i) {
            char c = output[i];
            if (!((c >= '0' && c <= '9') || (hex && c >= 'A' && c <= 'F'))) return false;
        }
        return true;
    };
    std::string_view line = output;
    ReportLine report;
    // The size is checked first because digits indexes without a bound. In "Runtime error 101 at
    // 1A2B:00FF.\r\n" the code starts at 14, the place at 21, and the 33 bytes must be the whole
    // output.
    if (line.size() == 33 && line.starts_with("Runtime error ") && digits(14, 3, false) &&
        line.substr(17, 4) == " at " && digits(21, 4, true) && line[25] == ':' && digits(26, 4, true) &&
        line.substr(30) == ".\r\n") {
        report.code = std::stoi(output.substr(14, 3));
        report.place = output.substr(21, 9);
    }
    return report;
}
