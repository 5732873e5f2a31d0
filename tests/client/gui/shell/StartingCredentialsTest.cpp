// Which stored credentials a session starts with, and the origin they belong to: only those of
// the configured origin reach a server the command line (an option or a `vlm` link) names, none
// when the files name no address, and the password only with its user.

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
        const char* origin;  // nullptr: no address named; "": one that is not valid
    };
    const char* const home = "http://127.0.0.1:8080/";
    const Case cases[] = {
        {home, nullptr, nullptr, nullptr, kStoredUser, kStoredPassword, home},
        {home, "http://127.0.0.1:8080/signin.html", nullptr, nullptr, kStoredUser, kStoredPassword,
         "http://127.0.0.1:8080/signin.html"},
        {home, "HTTP://127.0.0.1:8080/other/", kStoredUser, nullptr, kStoredUser, kStoredPassword,
         "http://127.0.0.1:8080/other/"},
        // Another port, scheme or host: a link may name any server.
        {home, "http://127.0.0.1:9090/signin.html", nullptr, nullptr, "", "",
         "http://127.0.0.1:9090/signin.html"},
        {home, "https://127.0.0.1:8080/signin.html", nullptr, nullptr, "", "",
         "https://127.0.0.1:8080/signin.html"},
        {home, "http://127.0.0.2:8080/", nullptr, nullptr, "", "", "http://127.0.0.2:8080/"},
        {home, "http://127.0.0.1/", nullptr, nullptr, "", "", "http://127.0.0.1:80/"},
        // Nothing configured: the stored credentials belong to no server a command line names,
        // nor to one the connect dialog offers.
        {"", "http://127.0.0.1:8080/", nullptr, nullptr, "", "", "http://127.0.0.1:8080/"},
        {"", nullptr, nullptr, nullptr, "", "", nullptr},
        {"", nullptr, kStoredUser, nullptr, kStoredUser, "", nullptr},
        {"ftp://127.0.0.1/", nullptr, nullptr, nullptr, "", "", ""},
        // Another user named takes no stored password, on any server.
        {home, "http://127.0.0.1:9090/signin.html", "mallory", nullptr, "mallory", "",
         "http://127.0.0.1:9090/signin.html"},
        {home, "http://127.0.0.1:8080/signin.html", "mallory", nullptr, "mallory", "",
         "http://127.0.0.1:8080/signin.html"},
        {home, nullptr, "mallory", nullptr, "mallory", "", home},
        // What the command line gives itself belongs to its server (to the files' server, or the
        // one the user picks, when it names none).
        {home, "http://127.0.0.1:9090/", "bob", "pw-Bob-2", "bob", "pw-Bob-2", "http://127.0.0.1:9090/"},
        {home, "http://127.0.0.1:9090/", nullptr, "pw-Bob-2", "", "pw-Bob-2", "http://127.0.0.1:9090/"},
        {home, nullptr, "bob", "pw-Bob-2", "bob", "pw-Bob-2", home},
        {"", nullptr, "bob", "pw-Bob-2", "bob", "pw-Bob-2", nullptr},
        // A scheme-less address is completed alike on both sides.
        {"127.0.0.1:8443", "https://127.0.0.1:8443/", nullptr, nullptr, kStoredUser, kStoredPassword,
         "https://127.0.0.1:8443/"},
        {"127.0.0.1:8443", "http://127.0.0.1:8443/", nullptr, nullptr, "", "", "http://127.0.0.1:8443/"},
        {"127.0.0.1:8443", nullptr, nullptr, nullptr, kStoredUser, kStoredPassword,
         "https://127.0.0.1:8443/"},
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
        EXPECT_EQ(start.originNamed, c.origin != nullptr);
        EXPECT_EQ(start.origin.toString().toStdString(), c.origin ? c.origin : "");
    }
}

}  // namespace
