// AddressLogPathTest.cpp
//
// What the log form of an address shows of its path: all of it once a reader read the host, and
// nothing of what comes before an "@" when none was read, wherever the reader put the "@" (the
// path, the query, the fragment). Then the same texts through the stand-in's log form, which reads
// them with Poco.

#include <gtest/gtest.h>

#include <string>

#include "AddressLogPath.h"
#include "ShellProbeStandIn.h"

namespace {

// The password of every text below; a "/", "?" or "#" splits it into two pieces in some.
const char* const kPassword = "Pw0rd9x";
const char* const kPieces[] = {"Pw0", "rd9x"};

bool showsPassword(const std::string& text) {
    if (text.find(kPassword) != std::string::npos) return true;
    for (const char* piece : kPieces)
        if (text.find(piece) != std::string::npos) return true;
    return false;
}

TEST(AddressLogPathTest, NothingBeforeAnAtIsShownWithoutAHost) {
    struct Case {
        bool hostRead;
        const char* path;
        const char* query;
        const char* fragment;
        const char* shown;
    };
    const Case cases[] = {
        // "alice:Pw0rd9x@127.0.0.1:12", read as the scheme "alice" and a path.
        {false, "Pw0rd9x@127.0.0.1:12", "", "", "127.0.0.1:12"},
        // The last "@" ends what may be a password, also one that holds an "@" itself.
        {false, "Pw0@rd9x@127.0.0.1:12/app/", "", "", "127.0.0.1:12/app/"},
        {false, "Pw0rd9x@", "", "", ""},
        // "https:/alice:Pw0rd9x@host/": the path's "/" stays.
        {false, "/alice:Pw0rd9x@host/", "", "", "/host/"},
        {false, "/alice:Pw0rd9x@/x", "", "", "/x"},
        // A "/" inside the password.
        {false, "Pw0/rd9x@host/a", "", "", "host/a"},
        // A "?" or "#" inside the password: the "@" lies in the query or the fragment, and the
        // path may begin the password.
        {false, "Pw0", "rd9x@host", "", ""},
        {false, "Pw0", "", "rd9x@host", ""},
        {false, "Pw0", "a=b", "rd9x@host", ""},
        // "https://alice:Pw0/rd9x@host": the reader took "alice" for the host and could not read
        // the port.
        {false, "/rd9x@host", "", "", "/host"},
        // No "@": nothing to hide.
        {false, "127.0.0.1:12/app", "a=b", "f", "127.0.0.1:12/app"},
        {false, "", "", "", ""},
        // A host read: the path is the address's own.
        {true, "/users/a:b@c/", "", "", "/users/a:b@c/"},
        {true, "/p", "x=a@b", "", "/p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + "?" + c.query + "#" + c.fragment);
        EXPECT_EQ(wek::AddressLogPath::shown(c.hostRead, c.path, c.query, c.fragment), c.shown);
    }
}

TEST(AddressLogPathTest, StandInLogFormShowsNoPasswordTypedBeforeAHost) {
    struct Case {
        const char* text;
        const char* logged;
    };
    const Case cases[] = {
        {"alice:Pw0rd9x@127.0.0.1:12", "https://127.0.0.1:12"},
        {"alice:Pw0rd9x@127.0.0.1:12/app/?user=alice", "https://127.0.0.1:12/app/?user=-----"},
        {"alice:Pw0/rd9x@127.0.0.1:12", "https://127.0.0.1:12"},
        {"alice:Pw0?rd9x@127.0.0.1:12", "https://"},
        {"alice:Pw0#rd9x@127.0.0.1:12", "https://"},
        {"alice:Pw0%40rd9x@127.0.0.1:12", "https://127.0.0.1:12"},
        {"https:/alice:Pw0rd9x@host/", "https:///host/"},
        {"vlm:alice:Pw0rd9x@host:8443/x?password=p", "https://host:8443/x?password=-----"},
        // Read as user information: left out, as before.
        {"https://alice:Pw0rd9x@host/", "https://host/"},
        // A port the reader refuses: nothing of the text.
        {"https://alice:Pw0/rd9x@host/", wek::ShellProbeStandIn::kUnreadableURL},
    };
    wek::ShellProbeStandIn shell;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string logged = shell.cleanedURLString(c.text);
        EXPECT_EQ(logged, c.logged);
        EXPECT_FALSE(showsPassword(logged)) << logged;
    }
}

}  // namespace
