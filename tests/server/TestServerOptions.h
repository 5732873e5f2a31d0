// TestServerOptions.h
//
// Test server: what one server instance serves and how it misbehaves, and the command line of
// velmora-test-server that fills it:
//
//   velmora-test-server [--bind 127.0.0.1|::1] [--port N] [--tls --cert F --key F] [--prefix /p]
//                       [--screens N] [--clip NAME]... [--fps N] [--fail SWITCH]... [--reconnect]
//
// --reconnect: the main page loads itself again when its js-bridge has closed, so that every end
// of a session is followed by a new hand-over (connect-and-end cycles driven by the "91" command).
//
// --clip may be given once per screen: the n-th names the clip of screen n-1, and screens past the
// last one stream the last one (one --clip: every screen streams it).
//
// Failure switches (each may name one socket kind, control, video or tunnel, after a colon, for
// instance "ticket-403:tunnel"; the ticket and upgrade switches look at it):
//   ticket-403, ticket-500      the ticket request is refused with that status and a short body
//   ticket-chunked              200 with the ticket in a chunked body (no Content-Length)
//   ticket-empty                200 with Content-Length 0
//   ticket-oversize             200 with the ticket padded to 8 MiB + 1 bytes
//   ticket-stall                the answer comes after 25 s
//   ticket-newline              the ticket ends in "\n" (still the whole body, still valid)
//   ticket-reject               every ticket frame is refused (CLOSE 1008)
//   upgrade-400                 the upgrade is answered 400
//   upgrade-close               101, then the connection is closed at once
//   stop-reading                the control socket is never read after its ticket
//   video-oversize              the first video frame is 8 MiB + 1 bytes

#ifndef VELMORA_TEST_TESTSERVEROPTIONS_H
#define VELMORA_TEST_TESTSERVEROPTIONS_H

#include <string>
#include <vector>

namespace wektest {

struct TestServerOptions {
    // The most screens a server announces (the client keeps a session table of that size).
    static constexpr int kMaxScreens = 32;

    std::string bind = "127.0.0.1";
    int port = 0;  // 0: the system picks one
    bool tls = false;
    std::string certFile;
    std::string keyFile;
    std::string prefix;  // "" or "/seg[/seg...]"
    // The number of remote screens (1 to kMaxScreens).
    int screens = 1;
    // Every screen's clip, unless screenClips names one for it.
    std::string clip = "high-1280x720";
    // Per screen, in order: screen i streams screenClips[i], a screen past the list its last
    // entry; empty: every screen streams `clip`.
    std::vector<std::string> screenClips;
    int fps = 30;  // 0: every frame at once
    std::vector<std::string> failures;
    // The main page loads itself again once its js-bridge closed (see --reconnect).
    bool reconnect = false;
    // Where the far end of a type-1 tunnel connects the client's connections (0: nowhere).
    int tunnelTargetPort = 0;
    // Directory of the named clips.
    std::string dataDir;
    // Session cookie value and CSRF token; made up at random when empty.
    std::string cookieValue;
    std::string csrfToken;

    // The clip name of a screen (see screenClips).
    const std::string& clipOf(int screen) const;

    // Whether `name` is switched on for sockets of `kind` (a switch without a kind holds for all).
    bool failing(const std::string& name, const std::string& kind = std::string()) const;

    // Parses the program's arguments (argv[1..]); throws std::invalid_argument with the reason.
    static TestServerOptions parse(const std::vector<std::string>& args);
};

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVEROPTIONS_H
