// WekExternalCmd.h
//
// One child process together with the stdio stream through which the caller reads its output
// (or writes to it). Every start goes through executeCmdArgvInOut, so the program must be an
// existing regular file in an allowed location, is run from an argument vector (never through a
// shell), and holds no descriptor of the caller above 2 but those given to it.
//
// The object ends its child when it is destroyed: exitCmd kills (SIGKILL) and reaps it and closes
// the stream. A child reaped by any operation (wait, waitForExit, checkIfRunning, exitCmd) is no
// longer held, so no operation signals a pid that may have been reused. No operation throws;
// failures give false or null with a log line. One thread uses an object at a time; objects are
// not copied.

#ifndef WEK_WEKEXTERNALCMD_H
#define WEK_WEKEXTERNALCMD_H

#include <cstdio>
#include <string>
#include <vector>

namespace wek {

class WekExternalCmd {
public:
    WekExternalCmd() = default;
    ~WekExternalCmd();
    WekExternalCmd(const WekExternalCmd&) = delete;
    WekExternalCmd& operator=(const WekExternalCmd&) = delete;

    // Starts path with args, standard error joining standard output. The output goes to *outFd
    // when given, else to /dev/null (nobody reads it, so a talkative program never blocks). With
    // wait the call returns when the child has ended: a normal exit's status is recorded
    // (exitCode, exitCodeValid), a death by signal records nothing. A program that cannot exec
    // makes the start fail; with wait its status 255 is recorded. With noFork the calling
    // process becomes the program (for a process the caller forked itself); it returns only when
    // the program cannot start, and the process then ends with status 255. uid > 0: the child
    // takes that user id; startDelayMs > 0: the start waits that long; env (or null): the
    // child's whole environment. The result is the start result.
    bool runCommand(const std::string& name, const std::string& path, const std::vector<std::string>& args,
                    bool wait, bool noFork = false, int uid = 0, int startDelayMs = 0, int* outFd = nullptr,
                    char** env = nullptr);

    // Starts path with args as a detached daemon: its own session, SIGHUP and SIGCHLD ignored, not
    // a child of the caller, descriptors 0 to 2 on /dev/null and none of the caller's others.
    // True once the program has started (the intermediate child has ended and the program exec'd);
    // a program that cannot start gives false with the start's lines. The flag has no effect.
    static bool runCommandBackground(const std::string& name, const std::string& path,
                                     const std::vector<std::string>& args, bool flag = false);

    // Starts path with args and returns a stream on its output (null on failure). fdOut (or null)
    // receives the stream's descriptor. mergeStderr: standard error joins the output, otherwise
    // it is /dev/null.
    FILE* openPipe(const std::string& name, const std::string& path, const std::vector<std::string>& args,
                   int* fdOut, bool mergeStderr);

    // As openPipe, with the child's standard input from *inFd when given. With outFd given the
    // child writes to *outFd and the stream is a writing stream on the object's own copy of
    // *outFd (the caller keeps and closes its descriptor). noFork (non-zero): the calling process
    // becomes the program. The two other integers have no effect.
    FILE* openPipeInOut(const std::string& name, const std::string& path,
                        const std::vector<std::string>& args, int* inFd, int* outFd, int* fdOut,
                        bool mergeStderr, int unused1 = 0, int noFork = 0, int unused2 = 0);

    // Chains: left's output feeds right's input (first -> middle -> last). Each program is held
    // by the object passed for it; the programs before the last get no stream. The last program's
    // standard error joins its output. Labels: name + " (left)" for the programs before the last,
    // name + " (right)" for the last. The result is the reading stream of the last program (held
    // by its object), or null. The parent keeps no end of the connecting pipes, so each program
    // sees the end of its input when the one before it ends.
    static FILE* createPipe2(const std::string& name, int* inFd, WekExternalCmd& left,
                             const std::string& leftPath, const std::vector<std::string>& leftArgs,
                             WekExternalCmd& right, const std::string& rightPath,
                             const std::vector<std::string>& rightArgs);
    static FILE* createPipe3(const std::string& name, int* inFd, WekExternalCmd& first,
                             const std::string& firstPath, const std::vector<std::string>& firstArgs,
                             WekExternalCmd& middle, const std::string& middlePath,
                             const std::vector<std::string>& middleArgs, WekExternalCmd& last,
                             const std::string& lastPath, const std::vector<std::string>& lastArgs);

    // Blocks until the child ends and reaps it; a normal exit's status is recorded.
    void waitForExit();
    // Kills (SIGKILL) and reaps the child, records the status of a child that had already exited
    // normally, and closes the stream.
    void exitCmd();
    // Sends the signal to the child; the result is not reported.
    void sendSignal(int signal);
    // Whether the child still runs. A child that has ended (exit or signal) is reaped and no
    // longer held; its status is not recorded.
    bool checkIfRunning();
    // Reads up to 4 bytes from the stream (blocking as a stream read does); whether one came.
    bool hasData();
    // Whether a child is held.
    bool hasBeenStarted() const { return m_pid != 0; }
    // Forgets stream and child without closing or reaping anything.
    void reset();

    // The argument list as one line for the log, each argument quoted as a Windows-style
    // command-line parser undoes it.
    static std::string cmdArgsToString(const std::vector<std::string>& args);

    FILE* stream() const { return m_stream; }
    int pid() const { return m_pid; }
    int exitCode() const { return m_exitCode; }
    bool exitCodeValid() const { return m_exitCodeValid; }

private:
    // Starts without making a stream: the output goes to *outFd (or a new pipe, returned in
    // readFd). Records the status of a child that could not exec when `record`.
    bool start(const std::string& name, const std::string& path, const std::vector<std::string>& args,
               int* inFd, int* outFd, int& readFd, bool mergeStderr, bool noFork, int uid, int startDelayMs,
               char** env, bool record);
    // Records a reaped status when it is a normal exit.
    void recordStatus(int status);

    FILE* m_stream = nullptr;
    int m_pid = 0;
    int m_exitCode = 0;
    bool m_exitCodeValid = false;
};

}  // namespace wek

#endif  // WEK_WEKEXTERNALCMD_H
