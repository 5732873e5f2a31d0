// The desktop entry of the vlm scheme: it validates, registers as the scheme's default handler in
// a private desktop home, and the desktop then starts its program with the link as the only
// argument.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Poco/File.h"
#include "TestFiles.h"

namespace {

using wektest::readFile;

const char* const kTemplate =
    VELMORA_TEST_DATA_DIR "/../../src/client/gui/resources/velmora-client.desktop.in";

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Runs `command`; its standard output, and its exit status in `status`.
std::string run(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char block[256];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0) output.append(block, got);
    status = ::pclose(pipe);
    return output;
}

class DesktopEntryTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velmora-desktop-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        for (const char* sub : {"/prefix/bin", "/data/applications", "/config", "/home", "/none"})
            Poco::File(m_dir + sub).createDirectories();
        // The entry's program records its arguments: their count, then one per line.
        const std::string program = m_dir + "/prefix/bin/velmora-client";
        writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + m_dir + "/args.tmp' && mv '" +
                               m_dir + "/args.tmp' '" + m_dir + "/args'\n");
        Poco::File(program).setExecutable(true);
        std::string entry = readFile(kTemplate);
        const std::string placeholder = "@VELMORA_BIN_DIR@";
        ASSERT_NE(entry.find(placeholder), std::string::npos);
        entry.replace(entry.find(placeholder), placeholder.size(), m_dir + "/prefix/bin");
        m_entry = m_dir + "/data/applications/velmora-client.desktop";
        writeFile(m_entry, entry);
    }
    void TearDown() override { Poco::File(m_dir).remove(true); }

    // The environment of a desktop session whose home and data lie in the test's directory.
    std::string desktopEnv() const {
        return "env -i PATH=/usr/bin:/bin HOME='" + m_dir + "/home' XDG_DATA_HOME='" + m_dir +
               "/data' XDG_CONFIG_HOME='" + m_dir + "/config' XDG_DATA_DIRS='" + m_dir + "/none' DISPLAY=:0 ";
    }

    std::string m_dir;
    std::string m_entry;
};

TEST_F(DesktopEntryTest, RegisteredEntryReceivesTheLink) {
    int status = 0;
    run("desktop-file-validate '" + m_entry + "' 2>&1", status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(readFile(m_entry).find("MimeType=x-scheme-handler/vlm;"), std::string::npos);

    run(desktopEnv() + "xdg-mime default velmora-client.desktop x-scheme-handler/vlm", status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(run(desktopEnv() + "xdg-mime query default x-scheme-handler/vlm", status),
              "velmora-client.desktop\n");

    const std::string link = "vlm://127.0.0.1/?user=u";
    run(desktopEnv() + "xdg-open '" + link + "'", status);
    EXPECT_EQ(status, 0);
    // The program is started in the background: wait for its record (written in one rename).
    const std::string record = m_dir + "/args";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Poco::File(record).exists() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(readFile(record), "1\n" + link + "\n");
}

}  // namespace
