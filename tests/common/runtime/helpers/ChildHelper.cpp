// A small program that the process tests start. Its first argument chooses what it does:
//   args A...      writes each further argument followed by a zero byte
//   print TEXT     writes TEXT
//   write N        writes N bytes of 'x'
//   abc            writes "abc", a zero byte and "def"
//   exit N         ends with status N
//   signal N       kills itself with signal N
//   fds            writes its open descriptors above 2, separated by blanks
//   stderr         writes the file its descriptor 2 refers to
//   env            writes each environment entry followed by a zero byte
//   sleep          waits until it is killed
//   uid            writes its real and effective user ids
//   daemon FILE    writes "<pid> <session id> <parent pid> <SIGHUP ignored 0/1> <descriptors 0-2>
//                  <descriptors above 2>" to FILE (created as FILE.tmp, then renamed), then waits
//                  until it is killed
// It is built without sanitizers, so that its descriptors are its own.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(const std::string& text) {
    writeAll(1, text.data(), text.size());
}

std::string openDescriptorsAbove2(int except) {
    std::string list;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return "error";
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = atoi(entry->d_name);
        if (fd <= 2 || fd == own || fd == except) continue;
        if (!list.empty()) list += ' ';
        list += entry->d_name;
    }
    closedir(dir);
    return list;
}

std::string linkOf(const std::string& path) {
    char target[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("closed");
}

[[noreturn]] void waitForever() {
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) writeAll(1, argv[i], strlen(argv[i]) + 1);
    } else if (mode == "print" && argc > 2) {
        writeText(argv[2]);
    } else if (mode == "write" && argc > 2) {
        writeText(std::string(static_cast<size_t>(atol(argv[2])), 'x'));
    } else if (mode == "abc") {
        writeAll(1, "abc\0def", 7);
    } else if (mode == "exit" && argc > 2) {
        return atoi(argv[2]);
    } else if (mode == "signal" && argc > 2) {
        kill(getpid(), atoi(argv[2]));
        waitForever();
    } else if (mode == "fds") {
        writeText(openDescriptorsAbove2(-1));
    } else if (mode == "stderr") {
        writeText(linkOf("/proc/self/fd/2"));
    } else if (mode == "env") {
        for (char** entry = environ; *entry; ++entry) writeAll(1, *entry, strlen(*entry) + 1);
    } else if (mode == "uid") {
        writeText(std::to_string(getuid()) + " " + std::to_string(geteuid()));
    } else if (mode == "sleep") {
        waitForever();
    } else if (mode == "daemon" && argc > 2) {
        struct sigaction hup;
        sigaction(SIGHUP, nullptr, &hup);
        const std::string report = std::to_string(getpid()) + " " + std::to_string(getsid(0)) + " " +
                                   std::to_string(getppid()) + " " + (hup.sa_handler == SIG_IGN ? "1" : "0") +
                                   " " + linkOf("/proc/self/fd/0") + "," + linkOf("/proc/self/fd/1") + "," +
                                   linkOf("/proc/self/fd/2") + " [" + openDescriptorsAbove2(-1) + "]";
        const std::string temp = std::string(argv[2]) + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return 3;
        writeAll(fd, report.data(), report.size());
        close(fd);
        rename(temp.c_str(), argv[2]);
        waitForever();
    } else {
        return 2;
    }
    return 0;
}
