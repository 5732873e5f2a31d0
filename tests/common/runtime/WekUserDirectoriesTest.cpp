// WekUserDirectoriesTest.cpp
//
// User directories made on demand (every level, their lines, another user's) and the permission
// bits read and set.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "TestFiles.h"
#include "WekCompToken.h"
#include "WekFileUtils.h"
#include "WekFileUtilsFixture.h"
#include "WekLogger.h"

using Poco::Message;
using wektest::readFile;

namespace wektest {
namespace {

// Runs the directory and permission helpers on real paths below the fixture's directory and checks
// the return value, the state on disk and, where a capture logger is open, the exact log lines.
// The helper takes a file path, cuts it after the last slash and makes the missing levels of what
// remains. Steps within a test build on each other: the first call here creates the tree, so the
// later ones find it. Each capture sits in its own scope, which keeps one call's lines out of the
// next call's expectation.
TEST_F(WekFileUtilsTest, CreateUserDirectoriesCreatesEveryLevel) {
    const std::string file = path("home/.velmora/velmora-client.xml");
    const std::string dir = path("home/.velmora/");
    {
        wektest::ScopedCaptureLogger capture("debug");
        EXPECT_TRUE(wek::createUserDirectories(file, path("home/")));
        expectLines(capture.channel(), {"Creating user path: " + dir}, {Message::PRIO_DEBUG});
    }
    // Both levels get 0777 less the umask, the parent as well as the leaf: with a umask of 022
    // that is 0755.
    const mode_t expected = 0777 & ~currentUmask();
    EXPECT_EQ(permissionsOf(path("home")), expected);
    EXPECT_EQ(permissionsOf(path("home/.velmora")), expected);
    {
        wektest::ScopedCaptureLogger capture("debug");
        EXPECT_TRUE(wek::createUserDirectories(file, ""));
        expectLines(capture.channel(), {"user dir exists: " + dir}, {Message::PRIO_DEBUG});
    }
    {
        // With the component switched on the line carries its name at information level.
        wektest::ScopedCaptureLogger capture("information");
        wek::WekLogger::m_featureDebug = wek::WEK_COMP_OTHER;
        EXPECT_TRUE(wek::createUserDirectories(file, ""));
        expectLines(capture.channel(), {"OTHER:user dir exists: " + dir}, {Message::PRIO_INFORMATION});
    }

    // A path ending in "/" names a directory: its parent is made, not the last component.
    EXPECT_TRUE(wek::createUserDirectories(path("p/q/"), ""));
    EXPECT_EQ(::access(path("p").c_str(), F_OK), 0);
    EXPECT_NE(::access(path("p/q").c_str(), F_OK), 0);
}

TEST_F(WekFileUtilsTest, CreateUserDirectoriesReportsWhetherTheDirectoryExists) {
    writeFile(path("file.txt"), "x", 0644);
    {
        // A regular file in the way: nothing below it can be made.
        wektest::ScopedCaptureLogger capture("debug");
        EXPECT_FALSE(wek::createUserDirectories(path("file.txt/sub/f.xml"), ""));
        // The last line names file.txt, the level where making failed, not the full path asked
        // for. The call goes on to creation even after the attribute check has logged an error.
        expectLines(capture.channel(),
                    {"Invalid argument in checkFileAttributes, '" + path("file.txt/sub/") + "'",
                     "Creating user path: " + path("file.txt/sub/"),
                     "Can't create user directory '" + path("file.txt") + "', 'File exists'"},
                    {Message::PRIO_ERROR, Message::PRIO_DEBUG, Message::PRIO_ERROR});
    }
    {
        // A bare file name lies in the working directory.
        wektest::ScopedCaptureLogger capture("debug");
        EXPECT_TRUE(wek::createUserDirectories("velmora-client.xml", ""));
        // The directory part is empty here, so the check logs an error although the call succeeds.
        expectLines(capture.channel(), {"Empty file path in checkFileAttributes", "Creating user path: "},
                    {Message::PRIO_ERROR, Message::PRIO_DEBUG});
    }
    wektest::ScopedCaptureLogger capture("debug");
    // An empty path is refused before anything is logged, unlike the bare file name above.
    EXPECT_FALSE(wek::createUserDirectories("", ""));
    EXPECT_TRUE(capture.channel().lines().empty());
}

TEST_F(WekFileUtilsTest, CreateUserDirectoriesForAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing directories to another user needs root";
    EXPECT_TRUE(wek::createUserDirectories(static_cast<int>(UNPRIVILEGED_ID), path("u/v/f.xml"), ""));
    // Both levels are looked at, since a check of the leaf alone would miss a parent left to root.
    for (const char* level : {"u", "u/v"}) {
        struct stat st;
        ASSERT_EQ(::stat(path(level).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, UNPRIVILEGED_ID) << level;
    }
}

TEST_F(WekFileUtilsTest, PermissionModeIsReadAndSet) {
    writeFile(path("f"), "x", 0644);
    std::uint32_t mode = 0;
    EXPECT_TRUE(wek::getFilePermissionMode(path("f"), mode));
    // 0x81a4 is octal 0100644: the regular-file type bits come back together with the permissions
    // 0644.
    EXPECT_EQ(mode, 0x81a4u);
    EXPECT_TRUE(wek::setFilePermissionMode(path("f"), 0100640));  // type bits are ignored
    EXPECT_TRUE(wek::getFilePermissionMode(path("f"), mode));
    EXPECT_EQ(mode, 0x81a0u);
    EXPECT_TRUE(wek::getFilePermissionMode(m_dir, mode));
    EXPECT_EQ(mode, 040755u);

    // The odd start value shows that a failed read leaves the caller's variable untouched.
    mode = 0xdead;
    EXPECT_FALSE(wek::getFilePermissionMode(path("missing"), mode));
    EXPECT_EQ(mode, 0xdeadu);
    EXPECT_FALSE(wek::setFilePermissionMode(path("missing"), 0600));
}

}  // namespace
}  // namespace wektest
