// StartupProcessSlowTest.cpp
//
// The program's start-up run as a process: exit codes with what standard output and standard
// error show, the user configuration file of a first start, the configuration write and the
// check of the configured address. Every run has a home and temporary directory of its own. A run
// that would go on to the window after the start-up asks for the OpenGL self-test (-o), which ends
// the program right after the OpenGL check.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Poco/File.h"
#include "Poco/Net/ServerSocket.h"
#include "Poco/Pipe.h"
#include "Poco/PipeStream.h"
#include "Poco/Process.h"
#include "Poco/StreamCopier.h"
#include "Poco/TemporaryFile.h"
#include "ShellProbeStandIn.h"
#include "TestFiles.h"
#include "TestServer.h"

namespace {

using wektest::readFile;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

class StartupProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home.createDirectories();
        m_tmp = m_home.path() + "/tmp";
        Poco::File(m_tmp).createDirectories();
    }

    std::string userFile() const { return m_home.path() + "/.velmora/velmora-client.xml"; }

    void writeUserFile(const std::string& body) {
        Poco::File(m_home.path() + "/.velmora").createDirectories();
        std::ofstream(userFile()) << "<?xml version=\"1.0\"?>\n<config>\n<Client>\n"
                                  << body << "</Client>\n</config>\n";
    }

    RunResult run(const std::vector<std::string>& args) {
        Poco::Process::Env env;
        env["HOME"] = m_home.path();
        env["TMPDIR"] = m_tmp;
        // The program refuses root unless the web engine's sandbox is switched off on purpose.
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
        // The X keyboard library hands strndup a bounded text without terminating zero, which the
        // sanitizer's strict string checks take for an overflow (as in the GUI tests' main).
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        env["XDG_DATA_HOME"] = m_home.path() + "/data";
        env["XDG_CACHE_HOME"] = m_home.path() + "/cache";
        env["XDG_STATE_HOME"] = m_home.path() + "/state";
        Poco::Pipe outPipe;
        Poco::Pipe errPipe;
        Poco::ProcessHandle handle = Poco::Process::launch(VELMORA_CLIENT_PROGRAM, args, m_home.path(),
                                                           nullptr, &outPipe, &errPipe, env);
        RunResult result;
        Poco::PipeInputStream out(outPipe);
        Poco::PipeInputStream err(errPipe);
        Poco::StreamCopier::copyToString(out, result.out);
        Poco::StreamCopier::copyToString(err, result.err);
        result.status = handle.wait();
        return result;
    }

    static bool has(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    Poco::TemporaryFile m_home;
    std::string m_tmp;
};

TEST_F(StartupProcessTest, ExitCodesAndTheirTexts) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // a text standard output must hold
        std::string err;  // a text standard error must hold
    };
    const Case cases[] = {
        {{"--help"},
         0,
         "Velmora Client (x64), version 16.0.0-ae64b968\n\nusage: Velmora Client [OPTIONS] [URI]",
         ""},
        {{"--version"}, 0, "16.0.0.0\n", ""},
        {{"--version-ext"}, 0, "Version: 16.0.0.0, build on 'Linux", ""},
        {{"--version-ext"}, 0, "\nOS: Linux", ""},
        {{"--vers"}, 253, "usage:", "Caught exception: '"},
        {{"--bogus"}, 253, "velmora-client (x64), version 16.0.0-ae64b968", "Caught exception: 'bogus'"},
        {{"-u", "a", "-u", "b"}, 253, "", "Caught exception: '"},
        {{"--server=http://h:99999999/"}, 253, "", "Caught exception: '"},
        // A port with a sign, which the URI reader alone would read as 5: an option error; as a
        // positional URI, the start goes on as if none was given. (The OpenGL check ends a start
        // that goes on.)
        {{"-s", "vlm://127.0.0.1:+5/", "-o"},
         253,
         "usage:",
         "Caught exception: 'bad or invalid port number: +5'"},
        {{"vlm://127.0.0.1:+5/", "-l", "debug", "-o"}, 0, "No URL defined, using connect dialog", ""},
        // A scheme and ":" alone is an address of that scheme, as "localhost:8443" is: the start
        // goes on with it (which no server answers), in either form.
        {{"-s", "localhost:", "-l", "debug", "-o"}, 0, "Can't access server, URL '", ""},
        {{"localhost:", "-l", "debug", "-o"}, 0, "Can't access server, URL '", ""},
        {{"--server", "x", "y"}, 254, "", "Aborting.  Only one server URI argument is allowed at a time"},
        {{"-u", "a", "vlm://h/?user=b"},
         254,
         "",
         "Aborting.  Only one username argument is allowed at a time"},
        {{"vlm://h/?secure=yes"}, 254, "", "Aborting.  URI's 'secure' argument must be 'true' or 'false'."},
        {{"--openGLRenderMode=Normal"},
         255,
         "Invalid value for OpenGL rendering: 'Normal', please use 'normal','quads', 'off'",
         ""},
        {{"--runDecoderTest", "-l", "debug", "-o"},
         0,
         "NativeClient: Initialized",
         "Ignoring unrecognized 'runDecoderTest' argument."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunResult r = run(c.args);
        EXPECT_EQ(c.status, r.status) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.out)) << r.out;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
}

TEST_F(StartupProcessTest, FirstStartKeepsCommandLineOnlyValuesOutOfTheNewFile) {
    const RunResult r = run({"-p", "pw-Secret-1", "-k", "-i", "--openGLRenderMode=off", "-l", "debug", "-o"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(has(r.out, "Creating initial config file '" + userFile() + "'")) << r.out;
    EXPECT_TRUE(
        has(r.out, "Warning: Client is ignoring SSL Certificate errors.  The connection may be insecure."));
    EXPECT_TRUE(has(r.out, "Turning OpenGL rendering off"));
    EXPECT_TRUE(has(r.out, "Running in kiosk mode"));
    EXPECT_TRUE(has(r.out, "VirtualHere USB integration not enabled"));
    EXPECT_TRUE(has(r.out, "NativeClient: Initialized"));
    EXPECT_FALSE(has(r.out, "pw-Secret-1"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(userFile().c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
    const std::string text = readFile(userFile());
    EXPECT_FALSE(has(text, "pw-Secret-1")) << text;
    // Defaults may stand in the file as comments; the values given once may not.
    EXPECT_FALSE(has(text, ">true</IgnoreCertificateError>")) << text;
    EXPECT_FALSE(has(text, "Enabled=\"true\"")) << text;
    EXPECT_FALSE(has(text, ">true</Enabled>")) << text;
}

TEST_F(StartupProcessTest, HelpOnAFirstStartCreatesTheUserFileFirst) {
    const RunResult r = run({"--help"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(Poco::File(userFile()).exists());
}

TEST_F(StartupProcessTest, UserFileAndCommandLineTakePrecedence) {
    writeUserFile(
        "<h264Profile>MAIN</h264Profile>\n<Encoding>6,6,8</Encoding>\n"
        "<IgnoreCertificateError>true</IgnoreCertificateError>\n");
    const std::string written = m_home.path() + "/written.xml";
    const RunResult r = run({"-P", "HIGH", "--writeConfig=" + written, "-p", "pw-Secret-2", "-l", "debug"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(has(r.out, "Warning: Client is ignoring SSL Certificate errors."));
    // Ends before TLS and the address check.
    EXPECT_FALSE(has(r.out, "NativeClient: Initialized"));
    const std::string text = readFile(written);
    EXPECT_TRUE(has(text, "HIGH")) << text;
    EXPECT_FALSE(has(text, "MAIN")) << text;
    EXPECT_TRUE(has(text, "6,6,8")) << text;
    EXPECT_FALSE(has(text, "pw-Secret-2")) << text;
}

TEST_F(StartupProcessTest, WriteConfigWithoutNameWritesTheUserFileAfterABackup) {
    writeUserFile("<h264Profile>MAIN</h264Profile>\n");
    const RunResult r = run({"--writeConfig", "-P", "HIGH"});
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(has(readFile(userFile()), "HIGH"));
    std::vector<std::string> files;
    Poco::File(m_home.path() + "/.velmora").list(files);
    EXPECT_GE(files.size(), 2u);  // the file and its backup
}

TEST_F(StartupProcessTest, WriteFullConfigWritesEverySettingButNoPassword) {
    writeUserFile("");
    const std::string written = m_home.path() + "/full.xml";
    const RunResult r = run({"--writeFullConfig=" + written, "-p", "pw-Secret-3"});
    EXPECT_EQ(0, r.status) << r.out;
    const std::string text = readFile(written);
    EXPECT_TRUE(has(text, "openGLRenderMode")) << text;
    EXPECT_TRUE(has(text, "ParallelDecoding")) << text;
    EXPECT_FALSE(has(text, "pw-Secret-3")) << text;
}

TEST_F(StartupProcessTest, NoDecoderWithNativeDecodingGivesUp) {
    writeUserFile(
        "<Decoder><LibAVH264><enabled>false</enabled></LibAVH264>"
        "<OpenH264><enabled>false</enabled></OpenH264></Decoder>\n");
    RunResult r = run({"-l", "debug", "-o", "http://127.0.0.1:1/"});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(has(r.out, "NativeClient: Can't register a single decoder, giving up")) << r.out;
    EXPECT_FALSE(has(r.out, "NativeClient: Initialized"));
    EXPECT_FALSE(has(r.out, "Can't access server"));

    r = run({"-l", "debug", "-o", "-nfalse"});
    EXPECT_FALSE(has(r.out, "Can't register a single decoder"));
    EXPECT_TRUE(has(r.out, "NativeClient: Initialized")) << r.out;
}

TEST_F(StartupProcessTest, ConfiguredAddressIsChecked) {
    wektest::TestServerOptions options;
    options.dataDir = VELMORA_TEST_DATA_DIR "/video";
    wektest::TestServer server(options);
    server.start();
    // Addresses are logged in their cleaned form, as the start-up's shell cleans them.
    wek::ShellProbeStandIn shell;
    RunResult r = run({"-o", server.pageURL()});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(has(
        r.out, "Using URL '" + shell.cleanedURLString(server.pageURL()) + "' to connect to remote server"))
        << r.out;

    int closedPort = 0;
    {
        Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
        closedPort = socket.address().port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(closedPort) + "/";
    r = run({"-o", "--server", closed});
    EXPECT_EQ(0, r.status);
    EXPECT_TRUE(has(r.out, "Can't access server, URL '" + shell.cleanedURLString(closed) + "'")) << r.out;
}

}  // namespace
