// WekSaveFileTest.cpp
//
// The buffer writer: its result codes and messages, and a write that does not reach the file
// (a full disk) reported as a failure.

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CapturingChannel.h"
#include "FileSizeLimit.h"
#include "TestFiles.h"
#include "WekFileUtils.h"
#include "WekFileUtilsFixture.h"
#include "WekLogger.h"

using Poco::Message;
using wektest::readFile;

namespace wektest {
namespace {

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

}  // namespace
}  // namespace wektest
