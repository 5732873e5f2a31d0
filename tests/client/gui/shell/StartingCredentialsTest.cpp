// Which stored credentials a session starts with when the command line (an option or a `vlm`
// link) names the server: only those of the configured origin, and the password only with its
// user.

#include "StartingCredentials.h"

#include <gtest/gtest.h>

namespace {

const char* const kStoredUser = "alice";
const char* const kStoredPassword = "pw-Alice-1";

TEST(StartingCredentialsTest, StoredCredentialsStayWithTheConfiguredOrigin) {
    struct Case {
        const char* configured;  // the files' server address
        const char* server;      // the command line's; nullptr: none
        const char* user;        // the command line's (option or link); nullptr: none
        const char* password;    // the command line's; nullptr: none
        const char* startUser;
        const char* startPassword;
    };
    const char* const home = "http://127.0.0.1:8080/";
    const Case cases[] = {
        {home, nullptr, nullptr, nullptr, kStoredUser, kStoredPassword},
        {home, "http://127.0.0.1:8080/signin.html", nullptr, nullptr, kStoredUser, kStoredPassword},
        {home, "HTTP://127.0.0.1:8080/other/", kStoredUser, nullptr, kStoredUser, kStoredPassword},
        // Another port, scheme or host: a link may name any server.
        {home, "http://127.0.0.1:9090/signin.html", nullptr, nullptr, "", ""},
        {home, "https://127.0.0.1:8080/signin.html", nullptr, nullptr, "", ""},
        {home, "http://127.0.0.2:8080/", nullptr, nullptr, "", ""},
        {home, "http://127.0.0.1/", nullptr, nullptr, "", ""},
        // Nothing configured: the stored credentials belong to no server a command line names.
        {"", "http://127.0.0.1:8080/", nullptr, nullptr, "", ""},
        // Another user named takes no stored password, on any server.
        {home, "http://127.0.0.1:9090/signin.html", "mallory", nullptr, "mallory", ""},
        {home, "http://127.0.0.1:8080/signin.html", "mallory", nullptr, "mallory", ""},
        {home, nullptr, "mallory", nullptr, "mallory", ""},
        // What the command line gives itself belongs to its server.
        {home, "http://127.0.0.1:9090/", "bob", "pw-Bob-2", "bob", "pw-Bob-2"},
        {home, "http://127.0.0.1:9090/", nullptr, "pw-Bob-2", "", "pw-Bob-2"},
        {home, nullptr, "bob", "pw-Bob-2", "bob", "pw-Bob-2"},
        // A scheme-less address is completed alike on both sides.
        {"127.0.0.1:8443", "https://127.0.0.1:8443/", nullptr, nullptr, kStoredUser, kStoredPassword},
        {"127.0.0.1:8443", "http://127.0.0.1:8443/", nullptr, nullptr, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " / " + (c.server ? c.server : "-") + " / " +
                     (c.user ? c.user : "-") + " / " + (c.password ? "pw" : "-"));
        wek::CommandLineValues commandLine;
        commandLine.serverURIGiven = c.server != nullptr;
        commandLine.serverURI = c.server ? c.server : "";
        commandLine.userGiven = c.user != nullptr;
        commandLine.user = c.user ? c.user : "";
        commandLine.passwordGiven = c.password != nullptr;
        commandLine.password = c.password ? c.password : "";
        wek::ConfiguredCredentials configured;
        configured.serverAddress = c.configured;
        configured.user = kStoredUser;
        // The settings as the start-up leaves them: the command line's values over the files'.
        const StartingCredentials start =
            StartingCredentials::decide(commandLine, configured, c.user ? c.user : kStoredUser,
                                        c.password ? c.password : kStoredPassword);
        EXPECT_EQ(start.user, c.startUser);
        EXPECT_EQ(start.password, c.startPassword);
    }
}

}  // namespace
