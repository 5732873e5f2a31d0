// TestServerPages.cpp

#include "TestServerPages.h"

#include <sstream>

namespace wektest {

namespace {

// The element "canvas" at the screen's size (the page's style puts it at the top left).
void canvasElement(std::ostringstream& html, int width, int height) {
    // The size is written twice: the attributes set the canvas's drawing surface, the style its
    // layout size. Keeping them equal makes one canvas pixel one CSS pixel.
    html << "<canvas id=\"canvas\" width=\"" << width << "\" height=\"" << height
         << "\" style=\"width: " << width << "px; height: " << height << "px\"></canvas>\n";
}

// The page function that makes the page transparent, so that the client's picture shows through.
const char* const kEnableTransparency =
    "function enableTransparency() {\n"
    "  document.documentElement.style.background = 'transparent';\n"
    "  document.body.style.background = 'transparent';\n"
    "}\n";

// The script lines that open one window per screen (none for a single screen).
std::string screenWindows(const TestServerPageValues& values) {
    // A single screen is shown by the main page's own canvas, so no window is needed.
    if (values.screens.size() < 2) return "";
    std::ostringstream script;
    // The index goes into both the address and the window name. With prefix "/p", screen 1 at
    // 1920x1080 becomes window.open('/p/screen.html?screen=1', 'velmora-screen-1',
    // 'width=1920,height=1080').
    for (std::size_t n = 0; n < values.screens.size(); ++n)
        script << "window.open('" << values.prefix << "/screen.html?screen=" << n << "', 'velmora-screen-"
               << n << "', 'width=" << values.screens[n].width << ",height=" << values.screens[n].height
               << "');\n";
    return script.str();
}

}  // namespace

// Builds the page in document order: head, canvas, visible controls, then the script. The script
// comes last because it runs as soon as it is parsed; show() looks up the "messages" element,
// which must exist by then.
std::string mainPageHtml(const TestServerPageValues& values) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html>\n<head>\n"
         << values.identityMarker << "\n"
         << "<meta charset=\"utf-8\">\n"
         << "<meta name=\"CSRFToken\" content=\"" << values.csrfToken << "\">\n"
         << "<title>Velmora test server</title>\n"
         << "<style>html, body { margin: 0; padding: 0; background: white; }\n"
         << "#canvas { display: block; }</style>\n</head>\n<body>\n";
    // Must stay the first element of the body: together with the zero margins and display: block,
    // that puts it at the top left corner.
    canvasElement(html, values.screenWidth, values.screenHeight);
    html
        << "<h1>Velmora test server</h1>\n<p>Client id <span id=\"clientId\">" << values.clientId
        << "</span></p>\n"
        << "<button id=\"autoSync\" onclick=\"sendMessage({type: 5000, NCAutoSync: 1})\">Clipboard sync on</button>\n"
        << "<button id=\"sendClipboard\" onclick=\"sendMessage({type: 5002})\">Send clipboard</button>\n"
        << "<pre id=\"messages\"></pre>\n"
        << "<script>\n"
        << "var gBridge = null;\n"
        << kEnableTransparency << screenWindows(values)
        << "function show(text) { document.getElementById('messages').textContent += text + '\\n'; }\n"
        << "function sendMessage(msg) { if (gBridge) gBridge.send(JSON.stringify(msg)); }\n"
        << "function connectBridge() {\n"
        << "  if (typeof gJSBridgeNonce === 'undefined' || !gJSBridgeNonce) { setTimeout(connectBridge, 100); return; }\n"
        << "  var m = /bridgePort:(\\d+)/.exec(navigator.userAgent);\n"
        << "  if (!m) { show('no bridge port in the user agent'); return; }\n"
        << "  var url = 'ws://127.0.0.1:' + m[1] + '" << values.prefix << "/ws/desktop/" << values.clientId
        << "/' + gJSBridgeNonce;\n"
        << "  gBridge = new WebSocket(url);\n"
        << "  gBridge.onopen = function() { show('bridge connected'); };\n"
        << "  gBridge.onmessage = function(e) { show(e.data); };\n"
        << "  gBridge.onclose = function() { show('bridge closed');"
        << (values.reconnect ? " setTimeout(function() { location.reload(); }, 500);" : "") << " };\n"
        << "}\n"
        << "connectBridge();\n"
        << "</script>\n</body>\n</html>\n";
    return html.str();
}

// `screen` only appears in the title. The canvas size comes from screenWidth and screenHeight, not
// from values.screens, so the caller must fill those two with this screen's size before the call.
std::string screenPageHtml(const TestServerPageValues& values, int screen) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html>\n<head>\n"
         << values.identityMarker << "\n"
         << "<meta charset=\"utf-8\">\n"
         << "<meta name=\"CSRFToken\" content=\"" << values.csrfToken << "\">\n"
         << "<title>Velmora test server, screen " << screen << "</title>\n"
         << "<style>html, body { margin: 0; padding: 0; background: white; overflow: hidden; }\n"
         << "#canvas { display: block; }</style>\n</head>\n<body>\n";
    canvasElement(html, values.screenWidth, values.screenHeight);
    // Only defines the function; nothing on this page calls it, so the background stays white
    // until someone outside the page does.
    html << "<script>\n" << kEnableTransparency << "</script>\n</body>\n</html>\n";
    return html.str();
}

// Uses only the marker, the token and the prefix, so the size and client id fields may stay unset.
// The token is in the meta element and not in a form field, so a plain submit posts just the two
// inputs. An empty prefix gives the action "/signin.html", the prefix "/p" gives "/p/signin.html".
std::string signInPageHtml(const TestServerPageValues& values) {
    std::ostringstream html;
    html << "<!DOCTYPE html>\n<html>\n<head>\n"
         << values.identityMarker << "\n"
         << "<meta charset=\"utf-8\">\n"
         << "<meta name=\"CSRFToken\" content=\"" << values.csrfToken << "\">\n"
         << "<title>Velmora sign in</title>\n</head>\n<body>\n"
         << "<form id=\"signin\" method=\"post\" action=\"" << values.prefix << "/signin.html\">\n"
         << "<input id=\"inputUsername\" name=\"username\" type=\"text\">\n"
         << "<input id=\"inputPassword\" name=\"password\" type=\"password\">\n"
         << "<button id=\"signin-btn\" type=\"submit\">Sign in</button>\n"
         << "</form>\n</body>\n</html>\n";
    return html.str();
}

}  // namespace wektest
