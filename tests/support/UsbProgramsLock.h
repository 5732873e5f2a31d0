// UsbProgramsLock.h
//
// A process named "vhusbdosx" is seen by every test process of the user (the VirtualHere server
// is looked for by name; the proxy program only from the test's own folder), so the tests that
// run the USB programs or their stand-ins hold this lock, one at a time across processes: an exclusive flock
// on a private file (no link followed, 0600) in the temporary directory. The lock goes with the object, also
// after a failed assertion.

#ifndef VELMORA_TEST_USBPROGRAMSLOCK_H
#define VELMORA_TEST_USBPROGRAMSLOCK_H

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace wektest {

class UsbProgramsLock {
public:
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

private:
    int m_fd = -1;
};

}  // namespace wektest

#endif  // VELMORA_TEST_USBPROGRAMSLOCK_H
