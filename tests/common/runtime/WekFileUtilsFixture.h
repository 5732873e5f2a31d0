// WekFileUtilsFixture.h
//
// Shared set-up of the tests of safe file access: a private test directory removed with all it
// holds (also directories the test made unreadable), the objects the attribute tests look at, a
// switch to an unprivileged user for the access tests when the tests run as root, and checks of
// the exact log lines.

#ifndef VELMORA_TEST_WEKFILEUTILSFIXTURE_H
#define VELMORA_TEST_WEKFILEUTILSFIXTURE_H

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "Poco/Message.h"
#include "ProcessTestSupport.h"

namespace wektest {

// User and group id of the unprivileged account used when the tests run as root.
constexpr uid_t UNPRIVILEGED_ID = 65534;
// Generous limit for an open that must return at once; a hanging open is released after it.
constexpr auto OPEN_DEADLINE = std::chrono::seconds(20);

inline void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

inline mode_t permissionsOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

inline mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

inline int makeWritableForRemoval(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D) ::chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

// Root passes every read and write permission test, so access decisions can only be observed for
// another user. When the tests run as root, this switches the effective user and group to an
// unprivileged account without supplementary groups for its lifetime; otherwise it does nothing
// and the caller stays the owner of the files it made.
class AsUnprivilegedUser {
public:
    AsUnprivilegedUser() {
        if (::geteuid() != 0) return;
        const int count = ::getgroups(0, nullptr);
        m_groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (count > 0 && ::getgroups(count, m_groups.data()) != count) {
            m_failed = true;
            return;
        }
        if (::setgroups(0, nullptr) != 0 || ::setegid(UNPRIVILEGED_ID) != 0 ||
            ::seteuid(UNPRIVILEGED_ID) != 0) {
            restore();
            m_failed = true;
            return;
        }
        m_switched = true;
    }
    ~AsUnprivilegedUser() {
        if (m_switched) restore();
    }
    // Whether the caller is someone other than the files' owner (root switched to another user).
    bool otherUser() const { return m_switched; }
    bool failed() const { return m_failed; }

private:
    void restore() {
        // The rest of the test program relies on being root again.
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(m_groups.size(), m_groups.data()) != 0)
            std::abort();
        // A change of credentials makes the process undumpable, which stops the leak checker.
        ::prctl(PR_SET_DUMPABLE, 1);
    }
    std::vector<gid_t> m_groups;
    bool m_switched = false;
    bool m_failed = false;
};

class WekFileUtilsTest : public testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/wekfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        m_dir = name;
        // Traversable by the unprivileged user of the access tests.
        ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    }
    void TearDown() override {
        ::nftw(m_dir.c_str(), makeWritableForRemoval, 16, FTW_PHYS);
        ::nftw(m_dir.c_str(), removeEntry, 16, FTW_PHYS | FTW_DEPTH);
    }

    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // The objects the attribute tests look at.
    void makeTree() {
        ASSERT_EQ(::mkdir(path("dir").c_str(), 0750), 0);
        writeFile(path("empty"), "", 0644);
        writeFile(path("data"), "hello", 0644);
        writeFile(path("grp"), "x", 0660);
        writeFile(path("nogrp"), "x", 0600);
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
        makeSocket(path("sock"));
        ASSERT_EQ(::symlink("data", path("link").c_str()), 0);
        ASSERT_EQ(::symlink("loop2", path("loop").c_str()), 0);
        ASSERT_EQ(::symlink("loop", path("loop2").c_str()), 0);
    }

    static void makeSocket(const std::string& at) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(at.size(), sizeof(addr.sun_path));
        std::strcpy(addr.sun_path, at.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }

    std::string m_dir;
};

// One expected log line: level, then text before and after the tested path.
struct Line {
    Poco::Message::Priority priority;
    const char* before;
    const char* after;
};

inline void expectLines(const wektest::CapturingChannel& channel, const std::vector<std::string>& texts,
                        const std::vector<Poco::Message::Priority>& priorities) {
    const auto lines = channel.lines();
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].priority, priorities[i]);
    }
}

inline void expectLine(const wektest::CapturingChannel& channel, const Line* line, const std::string& path) {
    if (!line) {
        expectLines(channel, {}, {});
        return;
    }
    expectLines(channel, {line->before + path + line->after}, {line->priority});
}

// The line of a refused link, in the attribute checks and in the opener.
const Line kLinkRefused{Poco::Message::PRIO_CRITICAL, "Found unexpected symlink at '",
                        "', refusing to open file"};

}  // namespace wektest

#endif  // VELMORA_TEST_WEKFILEUTILSFIXTURE_H
