// One address text through every way it enters the client: the command line (a positional URI and
// the "server" option), the configuration files (Client.ConnectUrl), the connect dialog and a
// page's hand-over to a server (both setCurrentServerURL), and a vlm link a page follows. Every
// entry point takes a port of plain digits in range, or an empty one for the scheme's default,
// and refuses a port written otherwise, which Poco's URI reader alone would read as a number. A
// text without a scheme is an https address to each of them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "CapturingChannel.h"
#include "ClientProtocolHandler.h"
#include "ClientSessionState.h"
#include "CommandLineValues.h"
#include "DummyPocoApp.h"
#include "NativeClient.h"
#include "Poco/Exception.h"
#include "SessionValues.h"

namespace {

// The port a refused address reaches: none.
constexpr int kRefused = -1;
// The command line stored an address that the shell refuses only later. Never for a port: the
// command line refuses a port as the shell does. Only for a text whose word before ":" is a
// scheme, not a host, which the command line stores as written.
constexpr int kPassedOn = -2;
// A case's command line reaches the port the other entry points reach.
constexpr int kAsElsewhere = -3;

// The port the client connects to for `text` once the shell has validated it (the scheme's
// default filled in); kRefused when the shell refuses it.
int portReached(const QString& text) {
    QUrl validated;
    QString error;
    return setValidatedURL(text, validated, error) ? validated.port() : kRefused;
}

// The command line with `arguments` after the program path: the port of the server URI it
// stores, as the shell then reaches it; kRefused when it stores none or refuses the option,
// kPassedOn when it stores one the shell refuses.
int commandLinePort(const std::vector<std::string>& arguments) {
    wek::CommandLineValues values;
    std::ostringstream err;
    wek::DummyPocoApp app(values, err);
    std::vector<std::string> args{"/opt/velmora/bin/velmora-client"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    try {
        app.runWithArguments(args);
    } catch (const Poco::Exception&) {
        // The option error that ends the process with -3.
        return kRefused;
    }
    if (!values.serverURIGiven) return kRefused;
    const int port = portReached(QString::fromStdString(values.serverURI));
    return port == kRefused ? kPassedOn : port;
}

class ServerAddressEntryPointsTest : public testing::Test {
protected:
    void TearDown() override {
        resetCurrentSession();
        wek::SessionValues::reset();
        wek::NativeClient::destroyInstance();
    }
    wektest::ScopedCaptureLogger m_capture{"trace"};
};

TEST_F(ServerAddressEntryPointsTest, EveryEntryPointTakesOnlyPlainPorts) {
    struct Case {
        const char* text;
        int port;  // the port reached, or kRefused
        int commandLine = kAsElsewhere;
    };
    const Case cases[] = {
        // Plain addresses.
        {"https://127.0.0.1:5/", 5},
        {"https://127.0.0.1:00005/", 5},
        {"https://127.0.0.1:65535/", 65535},
        {"https://127.0.0.1:/", 443},
        {"http://127.0.0.1/", 80},
        {"https://[::1]:5/", 5},
        {"https://127.0.0.1:+5/", kRefused},
        {"http://127.0.0.1:+5/", kRefused},
        {"https://127.0.0.1: 5/", kRefused},
        {"https://127.0.0.1:\t5/", kRefused},
        {"https://127.0.0.1:1,2/", kRefused},
        {"https://127.0.0.1:,5/", kRefused},
        {"https://u@127.0.0.1:+5/", kRefused},
        {"https://[::1]:+5/", kRefused},
        {"https://[::1]5/", kRefused},
        {"https://127.0.0.1:-5/", kRefused},
        {"https://127.0.0.1:0x10/", kRefused},
        {"https://127.0.0.1:+0/", kRefused},
        // Without a scheme: read as an https address.
        {"127.0.0.1:5", 5},
        {"[::1]:5/", 5},
        {"127.0.0.1:+5", kRefused},
        {"127.0.0.1:1,2", kRefused},
        {"[::1]:+5", kRefused},
        {"u@127.0.0.1: 5/", kRefused},
        // An empty port: the default of https, also where Poco's reader alone would take the text
        // before ":" for a scheme with nothing after it.
        {"127.0.0.1:", 443},
        {"127.0.0.1:/", 443},
        {"[::1]:", 443},
        {"u@127.0.0.1:", 443},
        // A "://" later on starts no authority of its own.
        {"127.0.0.1://h:+5", 443},
        {"127.0.0.1:+5://h:5", kRefused},
        {"[::1]5://h:5", kRefused},
        // A word and ":" begin a URI of that scheme, not a host and its port, whatever follows;
        // "vlm:" without "//" begins a link without a host.
        {"localhost:+5", kRefused, kPassedOn},
        {"localhost:5", kRefused, kPassedOn},
        {"vlm:127.0.0.1:+5", kRefused, kPassedOn},
        {"localhost:", kRefused, kPassedOn},
        // Links.
        {"vlm://127.0.0.1:5/", 5},
        {"vlm://127.0.0.1:00005/", 5},
        {"vlm://127.0.0.1:/", 443},
        {"vlm://127.0.0.1/", 443},
        {"vlm://[::1]:5/", 5},
        {"vlm://127.0.0.1:+5/", kRefused},
        {"vlm://127.0.0.1:+5/?secure=false", kRefused},
        {"vlm://127.0.0.1:+5", kRefused},
        {"vlm://127.0.0.1: 5/", kRefused},
        {"vlm://127.0.0.1:1,2/", kRefused},
        {"vlm://u@127.0.0.1:+5/", kRefused},
        {"vlm://[::1]:+5/", kRefused},
        {"vlm://[::1]5/", kRefused},
        {"vlm://127.0.0.1:-5/", kRefused},
        {"vlm://127.0.0.1:0x10/", kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        const bool link = text.startsWith(QLatin1String("vlm:"));
        const int fromCommandLine = c.commandLine == kAsElsewhere ? c.port : c.commandLine;
        EXPECT_EQ(commandLinePort({c.text}), fromCommandLine) << "positional URI";
        EXPECT_EQ(commandLinePort({"-s", c.text}), fromCommandLine) << "server option";
        EXPECT_EQ(commandLinePort({std::string("--server=") + c.text}), fromCommandLine) << "server option";
        if (link) {
            // Followed from a page; the files and the connect dialog take no links at all.
            const QUrl url(text);
            const bool valid = ClientProtocolHandler::isValidUrl(url);
            EXPECT_EQ(valid ? portReached(ClientProtocolHandler::targetUrl(url).toString()) : kRefused,
                      c.port)
                << "link from a page";
            continue;
        }
        resetCurrentSession();
        std::string fileError;
        EXPECT_EQ(setConfiguredServerURL(c.text, fileError) ? getConfiguredServerURL().port() : kRefused,
                  c.port)
            << "configuration files";
        QString error;
        EXPECT_EQ(setCurrentServerURL(text, error) ? getSessionServerURL().port() : kRefused, c.port)
            << "connect dialog, page's hand-over";
    }
}

}  // namespace
