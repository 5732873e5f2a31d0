// WekSafeFileTest.cpp

#include "WekSafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileSizeLimit.h"
#include "Poco/Exception.h"
#include "TestFiles.h"
#include "TestTempDir.h"

namespace {

using wek::FileFinish;
using wek::WekAtomicFile;
using wektest::readFile;

// Uses lstat, so a symbolic link reports its own mode and not its target's. The mask 07777 drops
// the file type and keeps set-id and sticky bits, so a stray one fails a comparison with 0600. A
// missing path gives 0, which cannot pass for the non-zero modes expected here.
unsigned permissionsOf(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The order of directory entries is unspecified, so callers compare a list of one name or only the
// size.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename());
    return names;
}

// Every test gets a fresh directory, so the counts of names start from nothing. A fatal failure in
// SetUp keeps the test body from running with an empty path.
class SafeFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(m_dir.path().empty()); }
    wektest::TempDir m_dir{"weksafefile"};
};

TEST_F(SafeFileTest, AtomicReplaceKeepsReadWriteBitsAndLeavesNoTemporaryFile) {
    const std::string target = m_dir.file("settings.xml");
    // The unnamed stream is destroyed at the end of the statement, so "old" is on disk before the
    // mode is changed.
    std::ofstream(target) << "old";
    // 0640 differs from the 0600 that a new target gets below, so the later check can tell kept
    // bits from default ones.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_EQ(WekAtomicFile::inspect(target), WekAtomicFile::Target::WritableFile);
    {
        WekAtomicFile file(target);
        ASSERT_NE(file.file(), nullptr);
        std::fputs("new", file.file());
        file.commit();
        EXPECT_EQ(file.file(), nullptr);
    }
    // Checked after the block, so that the destructor has run too: it must not undo a file that
    // was committed.
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(permissionsOf(target), 0640u);
    EXPECT_EQ(namesIn(m_dir.path()), std::vector<std::string>{"settings.xml"});

    // A new target is made owner-only.
    const std::string fresh = m_dir.file("fresh.xml");
    EXPECT_EQ(WekAtomicFile::inspect(fresh), WekAtomicFile::Target::Absent);
    WekAtomicFile file(fresh);
    std::fputs("x", file.file());
    file.commit();
    EXPECT_EQ(permissionsOf(fresh), 0600u);
}

TEST_F(SafeFileTest, AtomicReplaceThatFailsLeavesTheOldFileAsItWas) {
    const std::string target = m_dir.file("settings.xml");
    std::ofstream(target) << "old";
    // Abandoned before commit: the temporary file goes.
    {
        WekAtomicFile file(target);
        std::fputs("half", file.file());
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(namesIn(m_dir.path()).size(), 1u);

    // A full disk: the commit reports it and changes nothing.
    const std::string big(4096, 'x');
    bool threw = false;
    {
        // The limit plays the full disk: 4096 bytes cannot fit in 1024. The result of fwrite is
        // ignored because commit has to report the loss, whether it came up in the write or in a
        // later flush.
        wektest::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.active());
        WekAtomicFile file(target);
        std::fwrite(big.data(), 1, big.size(), file.file());
        try {
            file.commit();
        } catch (const Poco::WriteFileException&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(namesIn(m_dir.path()).size(), 1u);

    // No temporary file can be made in a missing directory.
    EXPECT_THROW(WekAtomicFile(m_dir.file("missing/settings.xml")), Poco::CreateFileException);
}

TEST_F(SafeFileTest, InspectTellsLinksAndReadOnlyFilesApart) {
    const std::string file = m_dir.file("file");
    std::ofstream(file) << "x";
    // The link points to a writable regular file, so the answer Other can only come from the link
    // itself.
    ASSERT_EQ(::symlink(file.c_str(), m_dir.file("link").c_str()), 0);
    EXPECT_EQ(WekAtomicFile::inspect(m_dir.file("link")), WekAtomicFile::Target::Other);
    EXPECT_EQ(WekAtomicFile::inspect(m_dir.directory()), WekAtomicFile::Target::Other);
    EXPECT_EQ(WekAtomicFile::inspect(""), WekAtomicFile::Target::Absent);
    // Permission bits do not hold root back, so a 0400 file would still count as writable for it.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
        EXPECT_EQ(WekAtomicFile::inspect(file), WekAtomicFile::Target::Other);
    }
}

TEST_F(SafeFileTest, PrivateCreateIsNewOwnerOnlyAndNeverFollowsALink) {
    const std::string path = m_dir.file("private.log");
    FILE* file = wek::wekCreatePrivateFile(path);
    ASSERT_NE(file, nullptr);
    // Starting from -1 proves that the call stores 0 on success and does not merely leave the
    // variable alone.
    int error = -1;
    EXPECT_EQ(wek::wekFinishFile(file, error), FileFinish::Done);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(permissionsOf(path), 0600u);

    // errno is compared directly after the refused call, before another library call can change
    // it.
    EXPECT_EQ(wek::wekCreatePrivateFile(path), nullptr);  // taken already
    EXPECT_EQ(errno, EEXIST);
    const std::string target = m_dir.file("target");
    std::ofstream(target) << "keep";
    // The link leads to an existing file with content. Opening through it for writing would
    // truncate or change "keep", which the last check would show.
    ASSERT_EQ(::symlink(target.c_str(), m_dir.file("planted").c_str()), 0);
    EXPECT_EQ(wek::wekCreatePrivateFile(m_dir.file("planted")), nullptr);
    EXPECT_EQ(readFile(target), "keep");
}

// Names with random letters: each call a new file of the user's own, exactly 0600 whatever the
// umask, named by the head, six letters and the tail; a folder that cannot hold it gives -1 at
// once, with its errno.
TEST_F(SafeFileTest, UniqueCreateMakesNewPrivateFilesUnderUnguessedNames) {
    const std::string head = m_dir.file("run-");
    constexpr int kFiles = 64;
    std::set<std::string> names;
    // 022 takes nothing from 0600, but 0277 would leave only 0400 of it, so the second round
    // passes only if the mode does not depend on the umask.
    for (const mode_t umask : {mode_t{022}, mode_t{0277}}) {
        const mode_t saved = ::umask(umask);
        for (int i = 0; i < kFiles / 2; ++i) {
            std::string path = "unchanged";
            const int fd = wek::wekCreateUniqueFile(head, ".log", O_WRONLY | O_APPEND, 0600, path);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            EXPECT_TRUE(std::regex_match(path, std::regex(head + "[A-Za-z0-9_-]{6}\\.log"))) << path;
            // The flags passed in do not ask for close-on-exec; the function has to add it, or
            // child programs would inherit the descriptor.
            EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            struct stat status;
            ASSERT_EQ(::fstat(fd, &status), 0);
            EXPECT_TRUE(wek::wekIsOwnFile(status));
            EXPECT_EQ(status.st_size, 0);
            EXPECT_EQ(permissionsOf(path), 0600u);
            ::close(fd);
            // The set drops duplicates, so a final size of 64 means that no name came twice in
            // either round.
            names.insert(path);
        }
        ::umask(saved);
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));

    std::string path = "unchanged";
    EXPECT_EQ(wek::wekCreateUniqueFile(m_dir.file("missing/run-"), ".log", O_WRONLY, 0600, path), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(path, "unchanged");
}

TEST_F(SafeFileTest, FinishReportsDataThatNeverReachedTheFile) {
    // The 39 bytes of text stay in the stdio buffer, so fputs still succeeds. The flush in
    // wekFinishFile is the first to meet the limit of 16 and must pass on its EFBIG.
    wektest::FileSizeLimit limit(16);
    ASSERT_TRUE(limit.active());
    FILE* file = std::fopen(m_dir.file("full").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("more than sixteen bytes, still buffered", file);
    int error = 0;
    EXPECT_EQ(wek::wekFinishFile(file, error), FileFinish::NotWritten);
    EXPECT_EQ(error, EFBIG);
}

}  // namespace
