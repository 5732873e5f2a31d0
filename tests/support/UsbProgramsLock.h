// UsbProgramsLock.h
//
// The client takes any process named "vhproxy" of its user for its USB proxy program, wherever the
// file lies, and looks for the VirtualHere server "vhusbdosx" by name. The tests that look these
// up in their own process see only their own processes (OwnProcessTable.h); a test that runs the
// client as a program of its own cannot narrow what that program sees. So the tests that run the
// USB programs or their stand-ins hold this lock, one at a time across processes: an exclusive
// flock on a private file (no link followed, 0600) in the temporary directory. The lock goes with
// the object, also after a failed assertion.
//
// A test that holds the lock ends every "vhproxy" it started (endProxy) before it lets the lock go.

#ifndef VELMORA_TEST_USBPROGRAMSLOCK_H
#define VELMORA_TEST_USBPROGRAMSLOCK_H

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ProcessTable.h"
#include "ThreadTestSupport.h"

namespace wektest {

class UsbProgramsLock {
public:
    // The file name the client looks for.
    static constexpr const char* kProxyName = "vhproxy";
    // Generous limit of the wait for an ended program to leave the process table.
    static constexpr int kEndWaitMs = 20000;

    UsbProgramsLock() = default;
    ~UsbProgramsLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    UsbProgramsLock(const UsbProgramsLock&) = delete;
    UsbProgramsLock& operator=(const UsbProgramsLock&) = delete;

    // Opens the lock file; its descriptor, or -1.
    int open() {
        const std::string path = std::filesystem::temp_directory_path().string() + "/velmora-usb-programs-" +
                                 std::to_string(::getuid()) + ".lock";
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        return m_fd;
    }
    // Waits for the lock; 0 once held, -1 on failure.
    int lock() { return ::flock(m_fd, LOCK_EX); }

    // Sends `signal` to the process and waits until it no longer runs a program named "vhproxy"
    // (it has ended; a zombie no longer counts), at most kEndWaitMs; a process of another program
    // is only signalled. Nothing for pid <= 0.
    static void endProxy(int pid, int signal) {
        if (pid <= 0) return;
        ::kill(pid, signal);
        eventually(kEndWaitMs, [pid] {
            const std::string path = wek::processExecutablePath(pid);
            return path.empty() || std::filesystem::path(path).filename() != kProxyName;
        });
    }

private:
    int m_fd = -1;
};

}  // namespace wektest

#endif  // VELMORA_TEST_USBPROGRAMSLOCK_H
