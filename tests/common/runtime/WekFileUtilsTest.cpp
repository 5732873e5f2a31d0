// Tests of safe file access: attribute tests, the opener's refusals, the buffer writer, path
// expansion, user directories and permission bits.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "CapturingChannel.h"
#include "Poco/Path.h"
#include "TestFiles.h"
#include "WekCompToken.h"
#include "WekFileUtils.h"
#include "WekLogger.h"

using Poco::Message;
using wektest::readFile;

namespace {

// User and group id of the unprivileged account used when the tests run as root.
constexpr uid_t UNPRIVILEGED_ID = 65534;
// Generous limit for an open that must return at once; a hanging open is released after it.
constexpr auto OPEN_DEADLINE = std::chrono::seconds(20);

void writeFile(const std::string& path, const std::string& content, mode_t mode) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

mode_t permissionsOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

int openDescriptorCount() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

int makeWritableForRemoval(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D) ::chmod(path, (st->st_mode & 07777) | 0700);
    return 0;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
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
    Message::Priority priority;
    const char* before;
    const char* after;
};

void expectLines(const wektest::CapturingChannel& channel, const std::vector<std::string>& texts,
                 const std::vector<Message::Priority>& priorities) {
    const auto lines = channel.lines();
    ASSERT_EQ(lines.size(), texts.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, texts[i]);
        EXPECT_EQ(lines[i].priority, priorities[i]);
    }
}

void expectLine(const wektest::CapturingChannel& channel, const Line* line, const std::string& path) {
    if (!line) {
        expectLines(channel, {}, {});
        return;
    }
    expectLines(channel, {line->before + path + line->after}, {line->priority});
}

struct CheckCase {
    const char* name;
    const char* object;  // below the test directory; "" for the empty path
    int mode;
    unsigned expected;
    const Line* line;
};

const Line kEmptyFileCheck{Message::PRIO_ERROR, "Empty file path in checkFileAttributes", ""};
const Line kBelowFileCheck{Message::PRIO_ERROR, "Invalid argument in checkFileAttributes, '", "'"};
const Line kLoopCheck{Message::PRIO_ERROR, "Path name too long in checkFileAttributes, '", "'"};
const Line kLinkRefused{Message::PRIO_CRITICAL, "Found unexpected symlink at '", "', refusing to open file"};

TEST_F(WekFileUtilsTest, CheckFileAttributesTable) {
    makeTree();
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
        wektest::ScopedCaptureLogger capture("trace");
        const std::string target = *c.object ? path(c.object) : "";
        EXPECT_EQ(wek::checkFileAttributes(target, static_cast<wek::FileCheckMode>(c.mode)), c.expected);
        expectLine(capture.channel(), c.line, target);
    }
    EXPECT_EQ(readFile(path("data")), "hello");  // the append open changed nothing
}

const Line kEmptyDirCheck{Message::PRIO_ERROR, "Empty file path in checkDirAttributes", ""};
const Line kBelowFileDirCheck{Message::PRIO_ERROR, "Invalid argument in checkDirAttributes, '", "'"};
const Line kNotEmptyUnsupported{Message::PRIO_CRITICAL, "IS_NOT_EMPTY is not implemented for directories",
                                ""};
const Line kFsElementUnsupported{Message::PRIO_CRITICAL, "IS_FS_ELEMENT should not happen here", ""};

TEST_F(WekFileUtilsTest, CheckDirAttributesTable) {
    makeTree();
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
        const bool pathInLine = c.line && *c.line->after;
        expectLine(capture.channel(), c.line, pathInLine ? target : "");
    }
}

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
            ASSERT_EQ(::chmod(object.c_str(), c.permissions), 0);
        } else {
            writeFile(object, "x", c.permissions);
        }
    }
    AsUnprivilegedUser caller;
    if (caller.failed()) GTEST_SKIP() << "running as root without the right to switch to another user";
    index = 0;
    for (const AccessCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string object = path("access" + std::to_string(index++));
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
    EXPECT_EQ(wek::checkFileAttributes(path("suid"), wek::IS_ROOT_SETUID), expected);
}

TEST_F(WekFileUtilsTest, SymlinkIsRefusedAndItsTargetUntouched) {
    writeFile(path("target"), "keep", 0644);
    ASSERT_EQ(::symlink("target", path("link").c_str()), 0);
    ASSERT_EQ(::symlink("absent", path("dangling").c_str()), 0);
    const struct {
        const char* link;
        wek::FileOpenMode mode;
    } cases[] = {{"link", wek::OPEN_READ},
                 {"link", wek::OPEN_WRITE},
                 {"link", wek::OPEN_APPEND},
                 {"dangling", wek::OPEN_WRITE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + " mode " + std::to_string(c.mode));
        wektest::ScopedCaptureLogger capture("trace");
        EXPECT_EQ(wek::wekOpenFile(path(c.link), c.mode, true), nullptr);
        expectLine(capture.channel(), &kLinkRefused, path(c.link));
    }
    EXPECT_EQ(readFile(path("target")), "keep");
    EXPECT_EQ(::access(path("absent").c_str(), F_OK), -1);  // nothing created through the link

    // Following links is the caller's explicit choice.
    FILE* followed = wek::wekOpenFile(path("link"), wek::OPEN_READ, true, false, true);
    ASSERT_NE(followed, nullptr);
    std::fclose(followed);
}

// Opens on another thread so that an open that blocks fails the test instead of hanging it: after
// the deadline the FIFO's other end is opened, which releases the blocked open.
FILE* openWithDeadline(const std::string& at, wek::FileOpenMode mode, bool pipe, bool& blocked) {
    auto opened = std::async(std::launch::async, [&]() { return wek::wekOpenFile(at, mode, true, pipe); });
    blocked = opened.wait_for(OPEN_DEADLINE) == std::future_status::timeout;
    if (!blocked) return opened.get();
    const int peer = ::open(at.c_str(), O_RDWR | O_NONBLOCK);
    FILE* file = opened.get();
    if (file) std::fclose(file);
    if (peer >= 0) ::close(peer);
    return nullptr;
}

struct RefusalCase {
    const char* name;
    std::function<std::string()> make;  // returns the path to open
    wek::FileOpenMode mode;
    bool pipe;
    const Line* line;
};

const Line kDirRefused{Message::PRIO_CRITICAL, "File to open '", "' points to directory, can't open"};
const Line kIsDirectory{Message::PRIO_ERROR, "Can't open file '", "', 'Is a directory'"};
const Line kCharRefused{Message::PRIO_CRITICAL, "File to open '",
                        "' points to character device, refusing to open"};
const Line kFifoRefused{Message::PRIO_CRITICAL, "File to open '", "' points to fifo/pipe, refusing to open"};
const Line kNoPeer{Message::PRIO_ERROR, "Can't open file '", "', 'No such device or address'"};
const Line kNotFifo{Message::PRIO_CRITICAL, "File to open '",
                    "' is not pointing to fifo/pipe, refusing to open"};
const Line kMissing{Message::PRIO_ERROR, "Can't open file '", "', 'No such file or directory'"};

TEST_F(WekFileUtilsTest, OpenRefusesSpecialFilesWithoutBlocking) {
    int fifoReader = -1;
    auto dir = [this]() {
        ::mkdir(path("d").c_str(), 0755);
        return path("d");
    };
    auto fifo = [this]() {
        ::mkfifo(path("f").c_str(), 0600);
        return path("f");
    };
    auto fifoWithReader = [&fifoReader, fifo]() {
        const std::string at = fifo();
        fifoReader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
        return at;
    };
    auto file = [this]() {
        writeFile(path("plain"), "content", 0644);
        return path("plain");
    };
    auto socketFile = [this]() {
        makeSocket(path("s"));
        return path("s");
    };
    auto devNull = []() { return std::string("/dev/null"); };
    auto missing = [this]() { return path("missing"); };
    const RefusalCase cases[] = {
        {"directory for reading", dir, wek::OPEN_READ, false, &kDirRefused},
        {"directory for writing", dir, wek::OPEN_WRITE, false, &kIsDirectory},
        {"character device for reading", devNull, wek::OPEN_READ, false, &kCharRefused},
        {"character device for writing", devNull, wek::OPEN_WRITE, false, &kCharRefused},
        {"fifo without writer for reading", fifo, wek::OPEN_READ, false, &kFifoRefused},
        {"fifo with reader for appending", fifoWithReader, wek::OPEN_APPEND, false, &kFifoRefused},
        {"fifo without reader for writing", fifo, wek::OPEN_WRITE, false, &kNoPeer},
        {"socket", socketFile, wek::OPEN_READ, false, &kNoPeer},
        {"regular file asked to be a fifo", file, wek::OPEN_WRITE, true, &kNotFifo},
        {"missing file", missing, wek::OPEN_READ, false, &kMissing},
        {"missing fifo is not logged", missing, wek::OPEN_READ, true, nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string at = c.make();
        const int descriptors = openDescriptorCount();
        wektest::ScopedCaptureLogger capture("trace");
        bool blocked = false;
        EXPECT_EQ(openWithDeadline(at, c.mode, c.pipe, blocked), nullptr);
        EXPECT_FALSE(blocked);
        expectLine(capture.channel(), c.line, at);
        EXPECT_EQ(openDescriptorCount(), descriptors);  // a refused open leaves nothing open
        if (fifoReader >= 0) ::close(fifoReader);
        fifoReader = -1;
    }
    EXPECT_EQ(readFile(path("plain")), "content");
}

TEST_F(WekFileUtilsTest, OpenCreatesEmptiesAppendsAndKeepsPermissions) {
    // A new file: owner read and write, less the umask.
    FILE* created = wek::wekOpenFile(path("new"), wek::OPEN_WRITE, false);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(::fcntl(fileno(created), F_GETFL) & O_NONBLOCK, 0);  // blocking again
    std::fputs("abc", created);
    ASSERT_EQ(std::fclose(created), 0);
    EXPECT_EQ(permissionsOf(path("new")), 0600 & ~currentUmask());

    // An existing file is emptied by OPEN_WRITE and appended to by OPEN_APPEND; its mode stays.
    writeFile(path("old"), "previous", 0640);
    FILE* rewritten = wek::wekOpenFile(path("old"), wek::OPEN_WRITE, true);
    ASSERT_NE(rewritten, nullptr);
    std::fputs("one", rewritten);
    ASSERT_EQ(std::fclose(rewritten), 0);
    FILE* appended = wek::wekOpenFile(path("old"), wek::OPEN_APPEND, true);
    ASSERT_NE(appended, nullptr);
    std::fputs("two", appended);
    ASSERT_EQ(std::fclose(appended), 0);
    EXPECT_EQ(readFile(path("old")), "onetwo");
    EXPECT_EQ(permissionsOf(path("old")), 0640u);

    std::string modeText = "unchanged";
    const int fd = wek::wekOpenFd(path("old"), wek::OPEN_READ, modeText, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(modeText, "r");
    ::close(fd);
}

TEST_F(WekFileUtilsTest, PipeFlagAcceptsFifo) {
    ASSERT_EQ(::mkfifo(path("f").c_str(), 0600), 0);
    // Holding both ends lets the open for reading return at once.
    const int holder = ::open(path("f").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    bool blocked = false;
    FILE* reader = openWithDeadline(path("f"), wek::OPEN_READ, true, blocked);
    EXPECT_FALSE(blocked);
    ASSERT_NE(reader, nullptr);
    std::fclose(reader);
    ::close(holder);
}

TEST_F(WekFileUtilsTest, UndefinedOpenModeIsRefused) {
    writeFile(path("data"), "x", 0644);
    const int descriptors = openDescriptorCount();
    wektest::ScopedCaptureLogger capture("trace");
    EXPECT_EQ(wek::wekOpenFile(path("data"), static_cast<wek::FileOpenMode>(7), true), nullptr);
    const auto lines = capture.channel().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.rfind("Undefined open mode, refusing to open fd, '", 0), 0u) << lines[0].text;
    EXPECT_EQ(lines[0].priority, Message::PRIO_CRITICAL);
    EXPECT_EQ(openDescriptorCount(), descriptors);
}

struct SaveCase {
    const char* name;
    const char* directory;  // below the test directory
    const char* file;
    const char* data;
    std::uint32_t size;
    bool unprivileged;  // run as another user when the tests run as root
    std::uint16_t expected;
    const char* message;  // "%D" stands for the directory, "%F" for the full file name
};

std::string expand(std::string text, const std::string& directory, const std::string& file) {
    for (auto pos = text.find("%D"); pos != std::string::npos; pos = text.find("%D"))
        text.replace(pos, 2, directory);
    for (auto pos = text.find("%F"); pos != std::string::npos; pos = text.find("%F"))
        text.replace(pos, 2, file);
    return text;
}

TEST_F(WekFileUtilsTest, SaveFileResultCodes) {
    ASSERT_EQ(::mkdir(path("out").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path("out").c_str(), 0777), 0);  // writable by the unprivileged user too
    ASSERT_EQ(::mkdir(path("ro").c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(path("out/sub").c_str(), 0755), 0);
    writeFile(path("out/target"), "keep", 0666);
    ASSERT_EQ(::symlink("target", path("out/link").c_str()), 0);
    writeFile(path("out/readonly"), "keep", 0444);
    writeFile(path("out/old"), "old", 0666);
    const SaveCase cases[] = {
        {"no data", "out", "f", nullptr, 3, false, wek::SAVE_FILE_NO_DATA, "File buffer is null"},
        {"size zero", "out", "f", "abc", 0, false, wek::SAVE_FILE_NO_DATA, "File size is zero"},
        {"missing directory", "none", "f", "abc", 3, false, wek::SAVE_FILE_DIR_MISSING,
         "Directory %D doesn't exists"},
        {"directory is a file", "out/target", "f", "abc", 3, false, wek::SAVE_FILE_DIR_MISSING,
         "Directory %D doesn't exists"},
        {"directory not writable", "ro", "f", "abc", 3, true, wek::SAVE_FILE_DIR_NOT_WRITABLE,
         "Directory %D is not writable"},
        {"link at the name", "out", "link", "abc", 3, false, wek::SAVE_FILE_NOT_OVERWRITABLE,
         "File %F exists and can't be overwritten"},
        {"read-only file", "out", "readonly", "abc", 3, true, wek::SAVE_FILE_NOT_OVERWRITABLE,
         "File %F exists and can't be overwritten"},
        {"directory at the name", "out", "sub", "abc", 3, false, wek::SAVE_FILE_WRITE_FAILED,
         "Can't open file to write"},
        {"new file", "out", "new", "abc", 3, false, wek::SAVE_FILE_OK, ""},
        {"overwrite", "out", "old", "abc", 3, false, wek::SAVE_FILE_OK, "Overwritting file %F"},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string directory = path(c.directory);
        const std::string file = directory + "/" + c.file;
        std::string message = "stale";
        std::uint16_t result = 0;
        {
            std::optional<AsUnprivilegedUser> caller;
            if (c.unprivileged) caller.emplace();
            // Root writes into read-only directories and over read-only files.
            if (caller && caller->failed()) continue;
            result = wek::wekSaveFile(directory, c.file, c.data, c.size, message);
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(message, expand(c.message, directory, file));
    }
    EXPECT_EQ(readFile(path("out/target")), "keep");
    EXPECT_EQ(readFile(path("out/readonly")), "keep");
    EXPECT_EQ(readFile(path("out/new")), "abc");
    EXPECT_EQ(permissionsOf(path("out/new")), 0600 & ~currentUmask());
    EXPECT_EQ(readFile(path("out/old")), "abc");
    EXPECT_EQ(permissionsOf(path("out/old")), 0666u);
}

// A write that does not reach the file is a failure, whether the write call itself comes up short
// (large data) or the data are still buffered and only the flush at the end fails (small data).
TEST_F(WekFileUtilsTest, SaveFileReportsFailedWrite) {
    constexpr rlim_t LIMIT = 16;
    const std::string large(256 * 1024, 'x');
    const std::string small(100, 'y');
    for (const std::string* data : {&large, &small}) {
        SCOPED_TRACE(data->size());
        std::string message;
        std::uint16_t result = 0;
        {
            wektest::FileSizeLimit limit(LIMIT);
            ASSERT_TRUE(limit.active());
            result = wek::wekSaveFile(m_dir, "full", data->data(), static_cast<std::uint32_t>(data->size()),
                                      message);
        }
        EXPECT_EQ(result, wek::SAVE_FILE_WRITE_FAILED);
        EXPECT_EQ(message, "Can't write file");
    }
}

TEST_F(WekFileUtilsTest, GetFileSizeAndReadAccess) {
    writeFile(path("five"), "12345", 0644);
    EXPECT_EQ(wek::getFileSize(path("five")), 5);
    EXPECT_TRUE(wek::hasFileReadAccess(path("five")));
    EXPECT_FALSE(wek::hasFileReadAccess(path("missing")));

    wektest::ScopedCaptureLogger capture("trace");
    EXPECT_EQ(wek::getFileSize(""), -1);
    EXPECT_EQ(wek::getFileSize(path("missing")), -1);
    expectLines(capture.channel(),
                {"Empty file path in getFileSize",
                 "Access denied in getFileSize, '" + path("missing") + "', 'No such file or directory'"},
                {Message::PRIO_ERROR, Message::PRIO_ERROR});
}

TEST(WekPathExpansion, ResolveHomePath) {
    const std::string home = "/home/u/";
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"~/a//b/../c", "/home/u/a/c"},
        {"${HOME}/x", "/home/u/x"},
        {"${HOME}", "/home/u/"},
        {"~", "~"},
        {"", ""},
        {"~other/x", "~other/x"},
        {"/a/./b//c/", "/a/b/c/"},
        {"x", "x"},
        {"rel/../y", "y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(wek::resolveHomePath(c.path, home), c.expected);
    }
    EXPECT_EQ(wek::resolveHomePath("~/x"), Poco::Path::home() + "x");
}

TEST(WekPathExpansion, ResolvePathEnv) {
    const char* name = "WEK_FILE_UTILS_TEST_VAR";
    ::unsetenv(name);
    EXPECT_EQ(wek::resolvePathEnv("${WEK_FILE_UTILS_TEST_VAR}/a", name), "${WEK_FILE_UTILS_TEST_VAR}/a");
    ::setenv(name, "/opt", 1);
    EXPECT_EQ(wek::resolvePathEnv("${WEK_FILE_UTILS_TEST_VAR}/a/${WEK_FILE_UTILS_TEST_VAR}", name),
              "/opt/a//opt");
    EXPECT_EQ(wek::resolvePathEnv("$WEK_FILE_UTILS_TEST_VAR/a", name), "$WEK_FILE_UTILS_TEST_VAR/a");
    // A value that contains the reference itself is inserted once.
    ::setenv(name, "<${WEK_FILE_UTILS_TEST_VAR}>", 1);
    EXPECT_EQ(wek::resolvePathEnv("${WEK_FILE_UTILS_TEST_VAR}", name), "<${WEK_FILE_UTILS_TEST_VAR}>");
    ::unsetenv(name);
}

TEST_F(WekFileUtilsTest, CreateUserDirectoriesCreatesEveryLevel) {
    const std::string file = path("home/.velmora/velmora-client.xml");
    const std::string dir = path("home/.velmora/");
    {
        wektest::ScopedCaptureLogger capture("debug");
        EXPECT_TRUE(wek::createUserDirectories(file, path("home/")));
        expectLines(capture.channel(), {"Creating user path: " + dir}, {Message::PRIO_DEBUG});
    }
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
        expectLines(capture.channel(), {"Empty file path in checkFileAttributes", "Creating user path: "},
                    {Message::PRIO_ERROR, Message::PRIO_DEBUG});
    }
    wektest::ScopedCaptureLogger capture("debug");
    EXPECT_FALSE(wek::createUserDirectories("", ""));
    EXPECT_TRUE(capture.channel().lines().empty());
}

TEST_F(WekFileUtilsTest, CreateUserDirectoriesForAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing directories to another user needs root";
    EXPECT_TRUE(wek::createUserDirectories(static_cast<int>(UNPRIVILEGED_ID), path("u/v/f.xml"), ""));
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
    EXPECT_EQ(mode, 0x81a4u);
    EXPECT_TRUE(wek::setFilePermissionMode(path("f"), 0100640));  // type bits are ignored
    EXPECT_TRUE(wek::getFilePermissionMode(path("f"), mode));
    EXPECT_EQ(mode, 0x81a0u);
    EXPECT_TRUE(wek::getFilePermissionMode(m_dir, mode));
    EXPECT_EQ(mode, 040755u);

    mode = 0xdead;
    EXPECT_FALSE(wek::getFilePermissionMode(path("missing"), mode));
    EXPECT_EQ(mode, 0xdeadu);
    EXPECT_FALSE(wek::setFilePermissionMode(path("missing"), 0600));
}

}  // namespace
