// WekExecCmd.h
//
// Starts outside programs as child processes, and collects a program's output.
//
// A program is started from an argument vector with execve, never through a shell, so no text
// of an argument can change what runs. Before anything is created the program must be an
// existing regular file and its location must pass checkCommandPath. Everything the child needs
// is prepared before the fork; between fork and exec the child only places its descriptors,
// closes every other descriptor above 2 (close_range), takes the user id and execs. An exec or
// user-change failure is sent back to the parent over a close-on-exec pipe: the parent logs
// "<name>: Can't start program '<P>': '<error text>'", reaps the child (status 255) and the start
// fails. A start therefore never reports a program that did not start as started.
//
// Nothing here throws, keeps state or takes a lock; several threads may start programs at once.
// Descriptors made here are close-on-exec, so programs started by other threads do not get them.

#ifndef WEK_WEKEXECCMD_H
#define WEK_WEKEXECCMD_H

#include <string>

namespace wek {

// Time-out of each wait for more output of a collected program.
constexpr int kCmdOutputTimeoutMs = 16000;
// Buffer of checkCmdOutput and executeCmd.
constexpr int kCmdOutputBufferSize = 65000;

// Starts argv[0] with argv (null-terminated). Arguments:
// - pid receives the child's pid (0 with noFork, -1 after a failed fork, 0 after a failed exec);
// - inFd (or null): a descriptor that becomes the child's standard input;
// - outFd (or null): a descriptor that becomes its standard output; null makes a new pipe whose
//   reading end the caller receives in outReadFd and owns (close-on-exec); with outFd given,
//   outReadFd receives *outFd and the parent closes nothing of the caller's;
// - mergeStderr: standard error joins standard output; otherwise it is /dev/null;
// - noFork: the calling process becomes the program (nothing is changed or closed); it returns
//   only when the program cannot start, and then the process ends with status 255 after
//   writing the failure line to its standard error. The tests of the program run in the calling
//   process (they allocate and may log);
// - uid > 0: the child takes that user id; startDelayMs > 0: the calling thread waits that long
//   first (debug line "<name>: Delaying start of program '<P>' by <n>ms");
// - env: the child's whole environment (null: the caller's);
// - execFailStatus (or null) receives the reaped status (255) of a child that could not exec.
// True when the program was started. Failures log: "<name>: Can't locate '<P>'" (error, not an
// existing regular file), "<name>: Location banned, will not start '<P>'" (critical), "<name>:
// pipe failed '<text>'", "<name>: fork failed '<text>'", the exec failure above.
bool executeCmdArgvInOut(const std::string& name, char** argv, int& pid, int* inFd, int* outFd,
                         int& outReadFd, bool mergeStderr, bool noFork, int uid, int startDelayMs, char** env,
                         int* execFailStatus = nullptr);

// executeCmdArgvInOut with no input, a new pipe, no fork suppression, no user change, no delay
// and the caller's environment.
bool executeCmdArgv(const std::string& name, char** argv, int& pid, int& outReadFd, bool mergeStderr);

// Starts program with the words of `arguments` (setArgs). A program that is not empty and not
// executable: warning "Can't find program '<program>', '<text>'", false.
bool executeCmdBase(const std::string& name, const std::string& program, const std::string& arguments,
                    int& pid, int& outReadFd, bool mergeStderr);

// Starts the program and reads its output into buffer until it closes its output, bufferSize
// bytes arrived, or no byte came for kCmdOutputTimeoutMs; then kills and reaps it and closes the
// pipe. received: -1 when nothing started, else the bytes read. started: the start result. True
// when at least one byte arrived. Blocks the calling thread.
bool retrieveCmdOutput(const std::string& name, const std::string& program, const std::string& arguments,
                       char* buffer, int bufferSize, int& received, bool& started, bool mergeStderr);

// Collects up to kCmdOutputBufferSize bytes. hasOutput (in and out): with true on entry it
// becomes whether any received byte is not zero; a failed collection makes it false. Result:
// at least one byte received and hasOutput.
bool checkCmdOutput(const std::string& name, const std::string& program, const std::string& arguments,
                    bool& hasOutput, bool& started, bool mergeStderr);

// checkCmdOutput with standard error not collected.
bool encoderSupported(const std::string& name, const std::string& program, const std::string& arguments,
                      bool& hasOutput, bool& started);

// Collects up to kCmdOutputBufferSize bytes; output receives them up to the first zero byte.
// True when at least one byte arrived.
bool executeCmd(const std::string& name, const std::string& program, const std::string& arguments,
                std::string& output, bool mergeStderr);

// [copy of program, each space-separated word of line, null]; runs of spaces are one separator,
// tabs are ordinary characters. The words point into one copy of line, returned in lineCopy.
// Release with freeArgs. Null when memory runs out.
char** setArgs(const std::string& program, const std::string& line, char*& lineCopy);

// Frees a vector of setArgs (element 0, the line copy and the array); null is ignored.
void freeArgs(char** argv, char* lineCopy);

// The number of words of line plus one; 2 for a line without words.
int getArgCount(const std::string& line);

// Whether the real or the effective user id of the process is 0.
bool isProcessElevated();

}  // namespace wek

#endif  // WEK_WEKEXECCMD_H
