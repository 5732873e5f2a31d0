// WekFileAttributesTest.cpp
//
// Attribute checks of files and directories: kinds, emptiness, group bits, access decided for
// the caller, set-user-id, size and read access, with their exact log lines.

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "TestFiles.h"
#include "WekFileUtils.h"
#include "WekFileUtilsFixture.h"
#include "WekLogger.h"

using Poco::Message;
using wektest::readFile;

namespace wektest {
namespace {

// One row of both tables below. The mode is an int so that a row can hold 10, a value beyond the
// named modes. An expected value of 0 means that the check passed, and a null line means that
// nothing may be logged.
struct CheckCase {
    const char* name;
    const char* object;  // below the test directory; "" for the empty path
    int mode;
    unsigned expected;
    const Line* line;
};

// For an empty path the first part is already the whole message. The two lines after it put the
// tested path between their parts.
const Line kEmptyFileCheck{Message::PRIO_ERROR, "Empty file path in checkFileAttributes", ""};
const Line kBelowFileCheck{Message::PRIO_ERROR, "Invalid argument in checkFileAttributes, '", "'"};
const Line kLoopCheck{Message::PRIO_ERROR, "Path name too long in checkFileAttributes, '", "'"};

TEST_F(WekFileUtilsTest, CheckFileAttributesTable) {
    makeTree();
    // The rows fix which check decides. The fifo is refused for its kind, since opening one for
    // writing normally waits for a reader. A link is followed when only the status is asked for,
    // but the append open refuses it with a critical line. A plainly missing path is silent, while
    // "data/x" and the link loop give the same result with an error line.
    const CheckCase cases[] = {
        {"missing path, no line", "missing", wek::IS_FS_ELEMENT, wek::FILE_CHECK_NOT_FOUND, nullptr},
        {"empty path", "", wek::IS_FILE, wek::FILE_CHECK_ERROR, &kEmptyFileCheck},
        {"regular file", "data", wek::IS_FILE, 0, nullptr},
        {"directory asked to be a file", "dir", wek::IS_FILE, wek::FILE_CHECK_NOT_REGULAR, nullptr},
        {"file asked to be a directory", "data", wek::IS_DIRECTORY, wek::FILE_CHECK_NOT_DIRECTORY, nullptr},
        {"directory", "dir", wek::IS_DIRECTORY, 0, nullptr},
        {"directory exists", "dir", wek::IS_FS_ELEMENT, 0, nullptr},
        {"socket is not a directory", "sock", wek::IS_DIRECTORY, wek::FILE_CHECK_NOT_DIRECTORY, nullptr},
        {"socket exists", "sock", wek::IS_FS_ELEMENT, 0, nullptr},
        {"fifo is not a regular file", "fifo", wek::IS_WRITABLE, wek::FILE_CHECK_NOT_REGULAR, nullptr},
        {"empty file asked to be non-empty", "empty", wek::IS_NOT_EMPTY, wek::FILE_CHECK_EMPTY, nullptr},
        {"non-empty file", "data", wek::IS_NOT_EMPTY, 0, nullptr},
        {"group-readable", "grp", wek::IS_GROUP_READABLE, 0, nullptr},
        {"not group-readable", "nogrp", wek::IS_GROUP_READABLE, wek::FILE_CHECK_NOT_READABLE, nullptr},
        {"group-writable", "grp", wek::IS_GROUP_WRITABLE, 0, nullptr},
        {"not group-writable", "nogrp", wek::IS_GROUP_WRITABLE, wek::FILE_CHECK_NOT_WRITABLE, nullptr},
        {"not set-user-id", "data", wek::IS_ROOT_SETUID, wek::FILE_CHECK_NOT_ROOT_SETUID, nullptr},
        {"writable file opens for appending", "data", wek::IS_WRITABLE, 0, nullptr},
        {"link followed for the status", "link", wek::IS_FILE, 0, nullptr},
        {"link refused by the append open", "link", wek::IS_WRITABLE, wek::FILE_CHECK_NOT_WRITABLE,
         &kLinkRefused},
        {"path through a file", "data/x", wek::IS_FILE, wek::FILE_CHECK_NOT_FOUND, &kBelowFileCheck},
        {"link loop", "loop", wek::IS_FILE, wek::FILE_CHECK_NOT_FOUND, &kLoopCheck},
        {"mode above the table acts as IS_FILE", "dir", 10, wek::FILE_CHECK_NOT_REGULAR, nullptr},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each row keeps the lines of earlier rows out. At trace level, a row
        // without a line means silence at every level.
        wektest::ScopedCaptureLogger capture("trace");
        // path("") would name the test directory itself with a slash behind it, so the empty path
        // has to be passed on as such.
        const std::string target = *c.object ? path(c.object) : "";
        EXPECT_EQ(wek::checkFileAttributes(target, static_cast<wek::FileCheckMode>(c.mode)), c.expected);
        expectLine(capture.channel(), c.line, target);
    }
    EXPECT_EQ(readFile(path("data")), "hello");  // the append open changed nothing
}

const Line kEmptyDirCheck{Message::PRIO_ERROR, "Empty file path in checkDirAttributes", ""};
const Line kBelowFileDirCheck{Message::PRIO_ERROR, "Invalid argument in checkDirAttributes, '", "'"};
// These two messages carry no path although the call has one. Their empty last part marks that for
// the loop below.
const Line kNotEmptyUnsupported{Message::PRIO_CRITICAL, "IS_NOT_EMPTY is not implemented for directories",
                                ""};
const Line kFsElementUnsupported{Message::PRIO_CRITICAL, "IS_FS_ELEMENT should not happen here", ""};

TEST_F(WekFileUtilsTest, CheckDirAttributesTable) {
    makeTree();
    // Being asked for IS_FILE does not fail a directory here, unlike in checkFileAttributes. The
    // two unsupported modes return FILE_CHECK_NOT_DIRECTORY even for a real directory, so only the
    // critical line tells them from a wrong kind. The directory has mode 0750: its group digit 5
    // allows reading but not writing.
    const CheckCase cases[] = {
        {"directory", "dir", wek::IS_DIRECTORY, 0, nullptr},
        {"directory asked as file", "dir", wek::IS_FILE, 0, nullptr},
        {"file", "data", wek::IS_DIRECTORY, wek::FILE_CHECK_NOT_DIRECTORY, nullptr},
        {"file asked to be readable", "data", wek::IS_READABLE, wek::FILE_CHECK_NOT_DIRECTORY, nullptr},
        {"socket", "sock", wek::IS_DIRECTORY, wek::FILE_CHECK_NOT_DIRECTORY, nullptr},
        {"not-empty unsupported", "dir", wek::IS_NOT_EMPTY, wek::FILE_CHECK_NOT_DIRECTORY,
         &kNotEmptyUnsupported},
        {"element unsupported", "dir", wek::IS_FS_ELEMENT, wek::FILE_CHECK_NOT_DIRECTORY,
         &kFsElementUnsupported},
        {"group-readable", "dir", wek::IS_GROUP_READABLE, 0, nullptr},
        {"not group-writable", "dir", wek::IS_GROUP_WRITABLE, wek::FILE_CHECK_NOT_WRITABLE, nullptr},
        {"not set-user-id", "dir", wek::IS_ROOT_SETUID, wek::FILE_CHECK_NOT_ROOT_SETUID, nullptr},
        {"missing", "missing", wek::IS_DIRECTORY, wek::FILE_CHECK_NOT_FOUND, nullptr},
        {"empty path", "", wek::IS_DIRECTORY, wek::FILE_CHECK_ERROR, &kEmptyDirCheck},
        {"path through a file", "data/x", wek::IS_DIRECTORY, wek::FILE_CHECK_NOT_FOUND, &kBelowFileDirCheck},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        wektest::ScopedCaptureLogger capture("trace");
        const std::string target = *c.object ? path(c.object) : "";
        EXPECT_EQ(wek::checkDirAttributes(target, static_cast<wek::FileCheckMode>(c.mode)), c.expected);
        // Adding the path to a message without one would make the comparison fail: for
        // IS_NOT_EMPTY the expected text would end in the path of "dir".
        const bool pathInLine = c.line && *c.line->after;
        expectLine(capture.channel(), c.line, pathInLine ? target : "");
    }
}

// Both outcomes are listed because the user running the tests decides which one can be observed; a
// single run checks one column.
struct AccessCase {
    const char* name;
    bool directory;
    mode_t permissions;
    wek::FileCheckMode mode;
    unsigned asOwner;  // the caller owns the object
    unsigned asOther;  // the caller is neither the owner nor in the object's group
};

// Access is decided for the caller by the owner, group or other bits that apply to it, not by the
// owner's bits whoever asks.
TEST_F(WekFileUtilsTest, AccessIsDecidedForTheCaller) {
    const unsigned R = wek::FILE_CHECK_NOT_READABLE, W = wek::FILE_CHECK_NOT_WRITABLE,
                   X = wek::FILE_CHECK_NOT_EXECUTABLE;
    // Only the digit that applies to the caller counts. With 0004 the owner has 0 and can't read,
    // while others have 4 and can. With 0601 the owner's 6 lacks the execute bit that the others'
    // 1 grants.
    const AccessCase cases[] = {
        {"owner-only read", false, 0600, wek::IS_READABLE, 0, R},
        {"other-only read", false, 0004, wek::IS_READABLE, R, 0},
        {"owner-only write", false, 0600, wek::IS_WRITABLE, 0, W},
        {"read-only for all", false, 0444, wek::IS_WRITABLE, W, W},
        {"other-only write", false, 0002, wek::IS_WRITABLE, W, 0},
        {"owner-only execute", false, 0700, wek::IS_EXECUTABLE, 0, X},
        {"other-only execute", false, 0601, wek::IS_EXECUTABLE, X, 0},
        {"owner-only directory write", true, 0700, wek::IS_WRITABLE, 0, W},
        {"read-only directory", true, 0555, wek::IS_WRITABLE, W, W},
        {"owner-only directory search", true, 0700, wek::IS_EXECUTABLE, 0, X},
        {"directory readable by others", true, 0705, wek::IS_READABLE, 0, 0},
    };
    int index = 0;
    for (const AccessCase& c : cases) {
        const std::string object = path("access" + std::to_string(index++));
        if (c.directory) {
            ASSERT_EQ(::mkdir(object.c_str(), c.permissions), 0);
            // mkdir removes the bits of the umask, so the exact mode has to be set again: with a
            // umask of 077, 0705 would have become 0700.
            ASSERT_EQ(::chmod(object.c_str(), c.permissions), 0);
        } else {
            // The content is written before the mode is set, so files that their owner may not
            // write, such as 0444, can still be filled.
            writeFile(object, "x", c.permissions);
        }
    }
    // The switch comes after all objects are made, because the other user may not create files in
    // the test directory. The destructor switches back when the test ends, before TearDown removes
    // the files.
    AsUnprivilegedUser caller;
    if (caller.failed()) GTEST_SKIP() << "running as root without the right to switch to another user";
    // Counting starts again so that the same table order leads to the same names.
    index = 0;
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string object = path("access" + std::to_string(index++));
        // After a switch from root the caller is a stranger to the files; without one it is the
        // owner that made them.
        const unsigned expected = caller.otherUser() ? c.asOther : c.asOwner;
        EXPECT_EQ(
            c.directory ? wek::checkDirAttributes(object, c.mode) : wek::checkFileAttributes(object, c.mode),
            expected);
    }
}

TEST_F(WekFileUtilsTest, RootSetuidNeedsRootOwner) {
    writeFile(path("suid"), "x", 0755);
    ASSERT_EQ(::chmod(path("suid").c_str(), 04755), 0);
    // A set-user-id file made by root is owned by user id 0; made by anyone else it is not.
    const unsigned expected = ::geteuid() == 0 ? 0 : wek::FILE_CHECK_NOT_ROOT_SETUID;
    // The bit alone is not enough: for an ordinary user the file has mode 04755 as well, and the
    // check still reports it.
    EXPECT_EQ(wek::checkFileAttributes(path("suid"), wek::IS_ROOT_SETUID), expected);
}

TEST_F(WekFileUtilsTest, GetFileSizeAndReadAccess) {
    writeFile(path("five"), "12345", 0644);
    EXPECT_EQ(wek::getFileSize(path("five")), 5);
    EXPECT_TRUE(wek::hasFileReadAccess(path("five")));
    EXPECT_FALSE(wek::hasFileReadAccess(path("missing")));

    // The capture starts after the calls above, so nothing they may log enters the exact
    // comparison below.
    wektest::ScopedCaptureLogger capture("trace");
    // A failure gives -1, which can't be mistaken for the size of an empty file.
    EXPECT_EQ(wek::getFileSize(""), -1);
    EXPECT_EQ(wek::getFileSize(path("missing")), -1);
    // Lines are compared by position and number, so they must follow the order of the two calls,
    // with nothing in between.
    expectLines(capture.channel(),
                {"Empty file path in getFileSize",
                 "Access denied in getFileSize, '" + path("missing") + "', 'No such file or directory'"},
                {Message::PRIO_ERROR, Message::PRIO_ERROR});
}

}  // namespace
}  // namespace wektest
