// ChildExec.h
//
// The part of a program start that runs between fork and exec. A child of a threaded process
// may only make async-signal-safe calls (another thread may have held the allocator's or the
// logger's lock at the moment of the fork), so everything here is prepared by the parent: the
// argument vector, the environment, the descriptors and the failure text.

#ifndef WEK_CHILDEXEC_H
#define WEK_CHILDEXEC_H

namespace wek {

// What a child is made of before it becomes the program.
struct ChildSetup {
    const char* path = nullptr;   // program file, run exactly as given (no PATH search)
    char* const* argv = nullptr;  // [path, arguments..., null]
    char* const* envp = nullptr;  // null: the caller's environment
    int stdinFd = -1;             // becomes descriptor 0; -1 leaves 0 as it is
    int stdoutFd = -1;            // becomes descriptor 1; -1 leaves 1 as it is
    int stderrFd = -1;            // becomes descriptor 2; -1 leaves 2 as it is
    bool closeOthers = true;      // close every descriptor above 2 (but errorFd)
    int uid = 0;                  // user id to take when greater than 0
    // Close-on-exec pipe end on which a failure is reported as a ChildFailure record; -1
    // writes failureText, the error text and "'\n" to descriptor 2 instead.
    int errorFd = -1;
    const char* failureText = nullptr;
};

// What a child that could not become its program reports to its parent.
struct ChildFailure {
    int stage;  // kChildStageUser or kChildStageExec
    int error;  // errno of the failed call
};
constexpr int kChildStageUser = 1;
constexpr int kChildStageExec = 2;

// Exit status of a child that could not become its program.
constexpr int kChildFailureStatus = 255;

// Sets the child up and execs the program; on failure reports it and ends the process with
// kChildFailureStatus without unwinding. Only async-signal-safe calls. Never returns.
[[noreturn]] void execChild(const ChildSetup& setup);

// Parent side: reads the failure record a child writes to the close-on-exec pipe end `fd`; true
// when the child reported one. Blocks until the child execs (the pipe end closes) or ends.
bool readChildFailure(int fd, ChildFailure& failure);

}  // namespace wek

#endif  // WEK_CHILDEXEC_H
