// TestServerPages.h
//
// Test server: the HTML of its web client pages, written from the page contract the client's
// shell relies on (element ids, page functions, the CSRF meta element, the identity marker).
// Pure text builders; no state.

#ifndef VELMORA_TEST_TESTSERVERPAGES_H
#define VELMORA_TEST_TESTSERVERPAGES_H

#include <string>
#include <vector>

namespace wektest {

// The picture size of one remote screen.
struct TestServerScreenSize {
    int width = 0;
    int height = 0;
};

struct TestServerPageValues {
    std::string identityMarker;
    std::string csrfToken;
    std::string prefix;
    // The main page's own client id (the js-bridge path names it).
    std::string clientId;
    // Size of the remote screen: the element "canvas" has it.
    int screenWidth = 0;
    int screenHeight = 0;
    // Every remote screen's size, screen 0 first; with more than one, the main page opens a
    // window per screen.
    std::vector<TestServerScreenSize> screens;
    // The main page loads itself again half a second after its js-bridge closed.
    bool reconnect = false;
};

// The main page: the element "canvas" at the remote screen's size at the top left, the page
// function enableTransparency() (a transparent page, so that the client's picture shows through),
// a message list, two clipboard buttons and the script that opens the js-bridge once the client
// has set gJSBridgeNonce (bridge port from the user agent's "bridgePort:<port>"). With more than
// one screen in `values.screens`, the page first opens, for each screen n, a window
// (window.open, named "velmora-screen-<n>", at that screen's size) on
// <prefix>/screen.html?screen=<n>, as a server's web client page does: the client draws each
// screen's stream into the window whose page address names it. With `values.reconnect` the page
// loads itself again half a second after its js-bridge closed.
std::string mainPageHtml(const TestServerPageValues& values);

// The page of screen `screen`'s window: the element "canvas" at that screen's size
// (values.screenWidth, values.screenHeight) at the top left, no scroll bars, and
// enableTransparency(); no bridge (the main page's connection carries every screen).
std::string screenPageHtml(const TestServerPageValues& values, int screen);

// The sign-in page: a form posting "username" and "password" to signin.html, with the inputs
// "inputUsername" and "inputPassword" and the button "signin-btn".
std::string signInPageHtml(const TestServerPageValues& values);

}  // namespace wektest

#endif  // VELMORA_TEST_TESTSERVERPAGES_H
