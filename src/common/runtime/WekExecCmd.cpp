// WekExecCmd.cpp

#include "WekExecCmd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ChildExec.h"
#include "Poco/Exception.h"
#include "WekClock.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekOSCmd.h"

namespace wek {

namespace {

// Turns a program path and its arguments into a running child and, for the collecting calls, into
// a buffer of its output. The starts all end in executeCmdArgvInOut, which checks the path,
// prepares descriptors, forks and then waits on a report pipe to learn whether the exec worked.
// executeCmdBase puts the splitting of an argument line in front of it, retrieveCmdOutput adds the
// read loop and the end of the child, and checkCmdOutput and executeCmd interpret the bytes. A
// caller that starts without collecting has to reap the pid and close the new pipe's reading end
// itself.
const char* const kNullDevice = "/dev/null";

std::string errorText(int error) {
    return std::strerror(error);
}

// Resets the variable to -1, so error paths may call this on descriptors that were never opened or
// are already closed.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reaps the child, retrying after signals; the raw status, or -1 when it cannot be reaped.
int reap(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

bool isWordSeparator(char c) {
    return c == ' ';
}

// Cuts the text in place: separators become zero bytes and the results point into text, so they
// live only as long as it does. The text " -i  x" gives "-i" and "x"; a text of spaces gives no
// words.
std::vector<char*> splitWords(char* text) {
    std::vector<char*> words;
    char* p = text;
    while (*p) {
        while (*p && isWordSeparator(*p)) *p++ = '\0';
        // Trailing spaces lead here with the text used up; without this test "a " would yield an
        // extra empty word.
        if (!*p) break;
        words.push_back(p);
        while (*p && !isWordSeparator(*p)) ++p;
    }
    return words;
}

}  // namespace

bool executeCmdArgvInOut(const std::string& name, char** argv, int& pid, int* inFd, int* outFd,
                         int& outReadFd, bool mergeStderr, bool noFork, int uid, int startDelayMs, char** env,
                         int* execFailStatus) {
    // A null argv or null argv[0] becomes an empty name, which the next test turns down.
    const std::string program = (argv && argv[0]) ? argv[0] : "";
    if (program.empty() || checkFileAttributes(program, IS_FILE) != FILE_CHECK_OK) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Can't locate '" << program << "'");
        return false;
    }
    if (!checkCommandPath(program)) {
        WEK_LOG(WEK_LOG_CRITICAL, name << ": Location banned, will not start '" << program << "'");
        return false;
    }
    // Waited only after both checks, so a refused path fails at once.
    if (startDelayMs > 0) {
        WEK_LOG(WEK_LOG_DEBUG,
                name << ": Delaying start of program '" << program << "' by " << startDelayMs << "ms");
        sleepMS(startDelayMs);
    }
    // Has to outlive setup, which on the noFork path keeps only a pointer to these characters.
    const std::string failureText = name + ": Can't start program '" + program + "': '";
    ChildSetup setup;
    setup.path = argv[0];
    setup.argv = argv;
    setup.envp = env;
    setup.uid = uid;
    // inFd, outFd and mergeStderr are not passed on here, so they have no effect with noFork; uid
    // and env do apply.
    if (noFork) {
        pid = 0;
        setup.closeOthers = false;
        setup.failureText = failureText.c_str();
        execChild(setup);
    }

    try {
        int readEnd = -1;
        int writeEnd = -1;
        // With outFd given readEnd stays -1 and writeEnd is the caller's number, which is why each
        // later cleanup tests outFd before closing writeEnd.
        if (outFd) {
            writeEnd = *outFd;
        } else {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) {
                WEK_LOG(WEK_LOG_ERROR, name << ": pipe failed '" << errorText(errno) << "'");
                return false;
            }
            readEnd = ends[0];
            writeEnd = ends[1];
        }
        int nullFd = -1;
        if (!mergeStderr) nullFd = ::open(kNullDevice, O_WRONLY | O_CLOEXEC);
        // Carries at most a failure record from the child. A successful exec closes the child's
        // writing end, so the parent then reads end of file instead.
        int report[2] = {-1, -1};
        if (::pipe2(report, O_CLOEXEC) != 0) {
            WEK_LOG(WEK_LOG_ERROR, name << ": pipe failed '" << errorText(errno) << "'");
            closeFd(nullFd);
            if (!outFd) {
                closeFd(readEnd);
                closeFd(writeEnd);
            }
            return false;
        }
        setup.stdinFd = inFd ? *inFd : -1;
        setup.stdoutFd = writeEnd;
        setup.stderrFd = mergeStderr ? writeEnd : nullFd;
        setup.errorFd = report[1];

        pid = ::fork();
        // Other threads do not exist in the child, and a lock one of them held at the fork, such
        // as the allocator's, would stay locked. Hence setup is complete before this point.
        if (pid == 0) execChild(setup);
        // Saved first because the closes below may overwrite errno.
        const int forkError = errno;
        // Must come before readChildFailure: with the parent's own writing end open, the read
        // would never see end of file after a successful exec.
        closeFd(report[1]);
        closeFd(nullFd);
        // Otherwise the reader of the output would hold a writing end itself and never see the
        // output end.
        if (!outFd) closeFd(writeEnd);
        if (pid < 0) {
            closeFd(report[0]);
            closeFd(readEnd);
            WEK_LOG(WEK_LOG_ERROR, name << ": fork failed '" << errorText(forkError) << "'");
            return false;
        }
        ChildFailure failure{};
        const bool failed = readChildFailure(report[0], failure);
        closeFd(report[0]);
        if (failed) {
            // The failed child is reaped here and pid cleared, so the caller has nothing to wait
            // for or signal.
            const int status = reap(pid);
            // Left untouched when the child could not be reaped or died by a signal, so a caller
            // can preset a value that means no status.
            if (execFailStatus && status >= 0 && WIFEXITED(status)) *execFailStatus = WEXITSTATUS(status);
            pid = 0;
            closeFd(readEnd);
            WEK_LOG(WEK_LOG_ERROR, failureText << errorText(failure.error) << "'");
            return false;
        }
        outReadFd = outFd ? *outFd : readEnd;
        return true;
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_ERROR, name << ": Failed to start '" << program << "'");
        return false;
    }
}

bool executeCmdArgv(const std::string& name, char** argv, int& pid, int& outReadFd, bool mergeStderr) {
    return executeCmdArgvInOut(name, argv, pid, nullptr, nullptr, outReadFd, mergeStderr, false, 0, 0,
                               nullptr);
}

bool executeCmdBase(const std::string& name, const std::string& program, const std::string& arguments,
                    int& pid, int& outReadFd, bool mergeStderr) {
    // An empty program skips this test and is turned down later by executeCmdArgvInOut.
    if (!program.empty() && checkFileAttributes(program, IS_EXECUTABLE) != FILE_CHECK_OK) {
        WEK_LOG(WEK_LOG_WARNING, "Can't find program '" << program << "', '" << errorText(errno) << "'");
        return false;
    }
    char* lineCopy = nullptr;
    char** argv = setArgs(program, arguments, lineCopy);
    if (!argv) return false;
    const bool started =
        executeCmdArgvInOut(name, argv, pid, nullptr, nullptr, outReadFd, mergeStderr, false, 0, 0, nullptr);
    // Can be freed even while the program runs: the fork gave the child its own copy of this
    // memory.
    freeArgs(argv, lineCopy);
    return started;
}

bool retrieveCmdOutput(const std::string& name, const std::string& program, const std::string& arguments,
                       char* buffer, int bufferSize, int& received, bool& started, bool mergeStderr) {
    received = -1;
    int pid = 0;
    int fd = -1;
    started = executeCmdBase(name, program, arguments, pid, fd, mergeStderr);
    if (!started || pid <= 0) {
        WEK_LOG(WEK_LOG_DEBUG, name << ": Can't execute " << program << " with '" << arguments << "'");
        return false;
    }
    WEK_LOG(WEK_LOG_TRACE, name << ": Successfully launched " << program << " " << arguments);
    received = 0;
    while (received < bufferSize) {
        // The limit applies to each wait, not to the whole run: a program that writes one byte
        // every 10 seconds is read until the buffer is full.
        struct pollfd wait = {fd, POLLIN, 0};
        const int result = ::poll(&wait, 1, kCmdOutputTimeoutMs);
        if (result < 0 && errno == EINTR) continue;
        // A result of 0 is the time-out. Bytes that arrived before it are kept and still count.
        if (result != 1) {
            WEK_LOG(WEK_LOG_DEBUG, name << ": Select on input returned '" << result << "', '"
                                        << (result < 0 ? errorText(errno) : std::string("timeout")) << "'");
            break;
        }
        // poll also reports 1 when the writer has closed its end; the read then returns 0 and ends
        // the loop.
        const ssize_t n = ::read(fd, buffer + received, static_cast<std::size_t>(bufferSize - received));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received += static_cast<int>(n);
    }
    WEK_LOG(WEK_LOG_TRACE, name << ": Received total of " << received << " bytes");
    ::kill(pid, SIGKILL);
    // The kill comes first so that this wait also ends for a program still running after a
    // time-out or a full buffer.
    reap(pid);
    closeFd(fd);
    // Judged by bytes alone: the exit status is dropped, so a program that prints an error and
    // fails still gives true.
    return received > 0;
}

bool checkCmdOutput(const std::string& name, const std::string& program, const std::string& arguments,
                    bool& hasOutput, bool& started, bool mergeStderr) {
    std::vector<char> buffer(kCmdOutputBufferSize);
    int received = -1;
    const bool collected = retrieveCmdOutput(name, program, arguments, buffer.data(), kCmdOutputBufferSize,
                                             received, started, mergeStderr);
    // With hasOutput false on entry the bytes are not looked at and the result is false however
    // many arrived. With true, the bytes 0, 0, 7 stop the scan at index 2 and give true.
    if (!collected) {
        hasOutput = false;
    } else if (hasOutput) {
        hasOutput = false;
        for (int i = 0; i < received && !hasOutput; ++i) hasOutput = buffer[static_cast<std::size_t>(i)] != 0;
    }
    return received > 0 && hasOutput;
}

bool encoderSupported(const std::string& name, const std::string& program, const std::string& arguments,
                      bool& hasOutput, bool& started) {
    return checkCmdOutput(name, program, arguments, hasOutput, started, false);
}

bool executeCmd(const std::string& name, const std::string& program, const std::string& arguments,
                std::string& output, bool mergeStderr) {
    output.clear();
    std::vector<char> buffer(kCmdOutputBufferSize);
    int received = -1;
    bool started = false;
    if (retrieveCmdOutput(name, program, arguments, buffer.data(), kCmdOutputBufferSize, received, started,
                          mergeStderr)) {
        const char* begin = buffer.data();
        // The search is bounded by received because a full buffer need not contain a zero byte.
        const void* zero = std::memchr(begin, 0, static_cast<std::size_t>(received));
        output.assign(begin, zero ? static_cast<const char*>(zero) : begin + received);
    }
    // Can be true with an empty output, namely when the first byte received is zero.
    return received > 0;
}

char** setArgs(const std::string& program, const std::string& line, char*& lineCopy) {
    lineCopy = ::strdup(line.c_str());
    char* programCopy = ::strdup(program.c_str());
    // free accepts null, so one branch covers the failure of either copy.
    if (!lineCopy || !programCopy) {
        std::free(lineCopy);
        std::free(programCopy);
        lineCopy = nullptr;
        return nullptr;
    }
    const std::vector<char*> words = splitWords(lineCopy);
    // Two slots more than words, for the program and the closing null that calloc has already
    // zeroed. The line "-a b" takes 4: program, "-a", "b", null.
    char** argv = static_cast<char**>(std::calloc(words.size() + 2, sizeof(char*)));
    if (!argv) {
        std::free(lineCopy);
        std::free(programCopy);
        lineCopy = nullptr;
        return nullptr;
    }
    argv[0] = programCopy;
    for (std::size_t i = 0; i < words.size(); ++i) argv[i + 1] = words[i];
    return argv;
}

// The words are not freed one by one because they lie inside lineCopy; element 0 is a separate
// copy and must be read before the array goes.
void freeArgs(char** argv, char* lineCopy) {
    if (argv) std::free(argv[0]);
    std::free(lineCopy);
    std::free(argv);
}

int getArgCount(const std::string& line) {
    // Split on a copy because splitWords writes into its text. An empty line is fine: its first
    // character is the terminator.
    std::string copy = line;
    const std::size_t words = splitWords(&copy[0]).size();
    return words == 0 ? 2 : static_cast<int>(words) + 1;
}

// The two ids differ in a set-user-id program, so either one being root is enough.
bool isProcessElevated() {
    return ::getuid() == 0 || ::geteuid() == 0;
}

}  // namespace wek
