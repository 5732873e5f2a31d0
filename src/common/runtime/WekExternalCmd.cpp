// WekExternalCmd.cpp

#include "WekExternalCmd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ChildArgVector.h"
#include "ChildExec.h"
#include "DetachedChildSetup.h"
#include "WekExecCmd.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekOSCmd.h"

namespace wek {

namespace {

// Ties one child process to one object that starts it, streams its output, waits for it, signals
// it and ends it. Starts that keep a child go through start, which stores the pid, and
// openPipeInOut then wraps a descriptor in a stdio stream. A positive m_pid means a child is still
// to be reaped; whatever reaps it sets the field to 0, which turns later waits and signals into
// no-ops. createPipe2 and createPipe3 link several objects by pipes, reader first.
// runCommandBackground uses no object and forks twice by itself.
const char* const kNullDevice = "/dev/null";
// Stage of a background start whose second fork failed (reported by the first child).
constexpr int kBackgroundStageFork = 100;

std::string errorText(int error) {
    return std::strerror(error);
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Gives the pid once the child is reaped, 0 only with WNOHANG while it still runs, and -1 on an
// error. status has a meaning only in the first case.
int waitFor(int pid, int options, int& status) {
    int result;
    do {
        result = ::waitpid(pid, &status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}

// An ignored signal stays ignored across fork and exec, whereas a handler would be reset by exec;
// so setting this in the intermediate child reaches the program.
void ignoreSignal(int signal) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

WekExternalCmd::~WekExternalCmd() {
    exitCmd();
}

// A death by signal leaves both fields as they were, including a code from an earlier child; reset
// clears the valid flag.
void WekExternalCmd::recordStatus(int status) {
    if (WIFEXITED(status)) {
        m_exitCode = WEXITSTATUS(status);
        m_exitCodeValid = true;
    }
}

bool WekExternalCmd::start(const std::string& name, const std::string& path,
                           const std::vector<std::string>& args, int* inFd, int* outFd, int& readFd,
                           bool mergeStderr, bool noFork, int uid, int startDelayMs, char** env,
                           bool record) {
    ChildArgVector argv(path, args);
    int pid = 0;
    // Stays -1 when the start fails before a child exists (missing file, banned location, no
    // pipe), so such failures record no exit code.
    int failStatus = -1;
    const bool started = executeCmdArgvInOut(name, argv.get(), pid, inFd, outFd, readFd, mergeStderr, noFork,
                                             uid, startDelayMs, env, &failStatus);
    if (started) {
        m_pid = pid;
    } else if (record && failStatus >= 0) {
        m_exitCode = failStatus;
        m_exitCodeValid = true;
    }
    return started;
}

bool WekExternalCmd::runCommand(const std::string& name, const std::string& path,
                                const std::vector<std::string>& args, bool wait, bool noFork, int uid,
                                int startDelayMs, int* outFd, char** env) {
    m_stream = nullptr;
    int nullFd = -1;
    if (!outFd && !noFork) {
        nullFd = ::open(kNullDevice, O_WRONLY | O_CLOEXEC);
        // From here on a null outFd means noFork or a null device that could not be opened; the
        // test after the start relies on this.
        if (nullFd >= 0) outFd = &nullFd;
    }
    int readFd = -1;
    const bool started =
        start(name, path, args, nullptr, outFd, readFd, true, noFork, uid, startDelayMs, env, wait);
    // The child has its own duplicate by now. outFd still points at nullFd and so remains non-null
    // for the next test.
    closeFd(nullFd);
    if (!outFd && readFd >= 0) closeFd(readFd);  // no null device: nobody reads the pipe
    if (wait && m_pid > 0) waitForExit();
    return started;
}

// The first child opens a new session, forks the program and exits at once. The program is thereby
// handed to another parent, and the caller has only the short-lived first child to reap.
bool WekExternalCmd::runCommandBackground(const std::string& name, const std::string& path,
                                          const std::vector<std::string>& args, bool) {
    // Both path checks are repeated here because this start does not pass through
    // executeCmdArgvInOut.
    if (checkFileAttributes(path, IS_FILE) != FILE_CHECK_OK) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Can't locate '" << path << "'");
        return false;
    }
    if (!checkCommandPath(path)) {
        WEK_LOG(WEK_LOG_CRITICAL, name << ": Location banned, will not start '" << path << "'");
        return false;
    }
    // Built before the fork so that neither child has to allocate memory.
    DetachedChildSetup setup(path, args);
    if (!setup.open()) {
        WEK_LOG(WEK_LOG_ERROR, name << ": pipe failed '" << errorText(errno) << "'");
        return false;
    }

    const int first = ::fork();
    if (first == 0) {
        // Only async-signal-safe calls from here on: the caller may have other threads.
        ::setsid();
        ignoreSignal(SIGCHLD);
        ignoreSignal(SIGHUP);
        const int second = ::fork();
        if (second == 0) execChild(setup.child());
        if (second < 0) {
            // Sent over the same pipe as an exec failure; the stage value tells the parent which
            // of the two log lines to write.
            const ChildFailure failure{kBackgroundStageFork, errno};
            (void)!::write(setup.child().errorFd, &failure, sizeof failure);
            ::_exit(kChildFailureStatus);
        }
        ::_exit(0);
    }
    const int forkError = errno;
    // Needed before readFailure, which would otherwise wait for an end of file that the parent's
    // own writing end holds back.
    setup.closeChildEnds();
    if (first < 0) {
        WEK_LOG(WEK_LOG_CRITICAL, "Error during fork(), err '" << errorText(forkError) << "'");
        return false;
    }
    int status = 0;
    // Short even for a program that runs for days, since the first child ends right after its
    // fork.
    if (waitFor(first, 0, status) < 0) {
        WEK_LOG(WEK_LOG_CRITICAL, "Failed to wait for process with pid " << first);
        return false;
    }
    // End of the report pipe: the program exec'd (its end closed on exec) or reported a failure.
    ChildFailure failure{};
    const bool failed = setup.readFailure(failure);
    if (!failed) return true;
    if (failure.stage == kBackgroundStageFork) {
        WEK_LOG(WEK_LOG_ERROR,
                "Child(1, " << first << "): Error during fork(), err '" << errorText(failure.error) << "'");
    } else {
        WEK_LOG(WEK_LOG_ERROR,
                name << ": Can't start program '" << path << "': '" << errorText(failure.error) << "'");
    }
    return false;
}

FILE* WekExternalCmd::openPipe(const std::string& name, const std::string& path,
                               const std::vector<std::string>& args, int* fdOut, bool mergeStderr) {
    return openPipeInOut(name, path, args, nullptr, nullptr, fdOut, mergeStderr, 0, 0, 0);
}

FILE* WekExternalCmd::openPipeInOut(const std::string& name, const std::string& path,
                                    const std::vector<std::string>& args, int* inFd, int* outFd, int* fdOut,
                                    bool mergeStderr, int, int noFork, int) {
    m_stream = nullptr;
    int fd = -1;
    // On this return *fdOut keeps the caller's value; a failure to open the stream sets it to -1
    // instead.
    if (!start(name, path, args, inFd, outFd, fd, mergeStderr, noFork != 0, 0, 0, nullptr, false))
        return nullptr;
    const bool writing = outFd != nullptr;
    // A writing stream holds its own copy: closing the stream never closes the caller's number.
    if (writing) fd = ::fcntl(*outFd, F_DUPFD_CLOEXEC, 0);
    // The stream takes over fd, so the number given in fdOut is valid only while the stream is
    // open and must not be closed separately.
    FILE* stream = fd >= 0 ? ::fdopen(fd, writing ? "w" : "r") : nullptr;
    if (!stream) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Error re-opening pipe output " << (writing ? "(w) " : "") << "'"
                                    << errorText(errno) << "'");
        // The child is already running and stays held in m_pid, so exitCmd or the destructor still
        // ends it.
        closeFd(fd);
        if (fdOut) *fdOut = -1;
        return nullptr;
    }
    if (fdOut) *fdOut = fd;
    m_stream = stream;
    return stream;
}

FILE* WekExternalCmd::createPipe2(const std::string& name, int* inFd, WekExternalCmd& left,
                                  const std::string& leftPath, const std::vector<std::string>& leftArgs,
                                  WekExternalCmd& right, const std::string& rightPath,
                                  const std::vector<std::string>& rightArgs) {
    int link[2];
    if (::pipe2(link, O_CLOEXEC) != 0) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Opening connecting pipe failed");
        return nullptr;
    }
    // The reading side starts first; if it fails, left is never started.
    FILE* out =
        right.openPipeInOut(name + " (right)", rightPath, rightArgs, &link[0], nullptr, nullptr, true);
    if (!out) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Starting " << rightPath << " failed");
    } else {
        int unused = -1;
        left.m_stream = nullptr;
        // left's standard error is not merged, which keeps its messages out of right's input. A
        // failure here is only logged: the stream is still returned, and right sees an empty input
        // once link[1] is closed below.
        if (!left.start(name + " (left)", leftPath, leftArgs, inFd, &link[1], unused, false, false, 0, 0,
                        nullptr, false))
            WEK_LOG(WEK_LOG_ERROR, name << ": Starting " << leftPath << " failed");
    }
    // Both children hold their own copies. An open link[1] in the parent would keep right waiting
    // for more input after left has ended.
    closeFd(link[0]);
    closeFd(link[1]);
    return out;
}

FILE* WekExternalCmd::createPipe3(const std::string& name, int* inFd, WekExternalCmd& first,
                                  const std::string& firstPath, const std::vector<std::string>& firstArgs,
                                  WekExternalCmd& middle, const std::string& middlePath,
                                  const std::vector<std::string>& middleArgs, WekExternalCmd& last,
                                  const std::string& lastPath, const std::vector<std::string>& lastArgs) {
    // Preset to -1 so the error path works for either failure: nothing to close when a fails, both
    // ends of a when b fails.
    int a[2] = {-1, -1};
    int b[2] = {-1, -1};
    if (::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(b, O_CLOEXEC) != 0) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Opening connecting pipe failed, '" << errorText(errno) << "'");
        closeFd(a[0]);
        closeFd(a[1]);
        return nullptr;
    }
    // Started from last to first: a links first to middle and b links middle to last. A failed
    // start leaves the programs before it unstarted, and those after it read end of input.
    FILE* out = last.openPipeInOut(name + " (right)", lastPath, lastArgs, &b[0], nullptr, nullptr, true);
    if (!out) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Starting " << lastPath << " failed");
    } else {
        int unused = -1;
        middle.m_stream = nullptr;
        if (!middle.start(name + " (left)", middlePath, middleArgs, &a[0], &b[1], unused, false, false, 0, 0,
                          nullptr, false)) {
            WEK_LOG(WEK_LOG_ERROR, name << ": Starting " << middlePath << " failed");
        } else {
            first.m_stream = nullptr;
            if (!first.start(name + " (left)", firstPath, firstArgs, inFd, &a[1], unused, false, false, 0, 0,
                             nullptr, false))
                WEK_LOG(WEK_LOG_ERROR, name << ": Starting " << firstPath << " failed");
        }
    }
    closeFd(a[0]);
    closeFd(a[1]);
    closeFd(b[0]);
    closeFd(b[1]);
    return out;
}

void WekExternalCmd::waitForExit() {
    if (m_pid <= 0) return;
    int status = 0;
    if (waitFor(m_pid, 0, status) == m_pid) recordStatus(status);
    // Cleared even when the wait failed, because there is then no child left to reap.
    m_pid = 0;
}

// May be called repeatedly. The stream has its own test because the child may already have been
// reaped, for example by waitForExit.
void WekExternalCmd::exitCmd() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        // A kill does not change the status of a child that has already exited, so its real exit
        // code is still recorded.
        if (waitFor(m_pid, 0, status) == m_pid) recordStatus(status);
        m_pid = 0;
    }
    if (m_stream) {
        ::fclose(m_stream);
        m_stream = nullptr;
    }
}

void WekExternalCmd::sendSignal(int signal) {
    // The guard matters: kill with pid 0 would signal the caller's whole process group.
    if (m_pid > 0) ::kill(m_pid, signal);
}

// Once this has returned false for an ended child, a later waitForExit finds nothing to wait for;
// a caller that needs the exit code must use waitForExit instead of polling.
bool WekExternalCmd::checkIfRunning() {
    if (m_pid <= 0) return false;
    int status = 0;
    const int result = waitFor(m_pid, WNOHANG, status);
    if (result == 0) return true;
    m_pid = 0;  // ended and reaped, or no longer our child
    return false;
}

bool WekExternalCmd::hasData() {
    if (!m_stream) return false;
    char bytes[4];
    // Waits for four bytes or the end of the stream, and the bytes are dropped: a later reader
    // does not get them.
    return ::fread(bytes, 1, sizeof bytes, m_stream) > 0;
}

// Afterwards the destructor neither kills the child nor closes the stream, so the caller must have
// taken over both. m_exitCode keeps its value.
void WekExternalCmd::reset() {
    m_stream = nullptr;
    m_pid = 0;
    m_exitCodeValid = false;
}

std::string WekExternalCmd::cmdArgsToString(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += ' ';
        // An argument already wrapped in quotes is passed through unchanged, without looking at
        // what is inside.
        const bool quoted = arg.size() >= 2 && arg.front() == '"' && arg.back() == '"';
        if (quoted || arg.find_first_of("\t\n\v \"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        // Backslashes are held back and counted, because how many to write depends on the
        // character after them.
        std::size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Before a quote each backslash is doubled and one more escapes the quote; before
            // other characters the count is unchanged. For a b\"c one backslash becomes 2 * 1 + 1
            // = 3, giving "a b\\\"c".
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            line += c;
            backslashes = 0;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}

}  // namespace wek
