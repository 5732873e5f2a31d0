// TestServerPages.cpp

#include "TestServerPages.h"

#include <sstream>

namespace wektest {

std::string mainPageHtml(const TestServerPageValues& values) {
    std::ostringstream html;
    html
        << "<!DOCTYPE html>\n<html>\n<head>\n"
        << values.identityMarker << "\n"
        << "<meta charset=\"utf-8\">\n"
        << "<meta name=\"CSRFToken\" content=\"" << values.csrfToken << "\">\n"
        << "<title>Velmora test server</title>\n"
        << "<style>html, body { margin: 0; padding: 0; background: white; }\n"
        << "#canvas { display: block; }</style>\n</head>\n<body>\n"
        << "<canvas id=\"canvas\" width=\"" << values.screenWidth << "\" height=\"" << values.screenHeight
        << "\" style=\"width: " << values.screenWidth << "px; height: " << values.screenHeight
        << "px\"></canvas>\n"
        << "<h1>Velmora test server</h1>\n<p>Client id <span id=\"clientId\">" << values.clientId
        << "</span></p>\n"
        << "<button id=\"autoSync\" onclick=\"sendMessage({type: 5000, NCAutoSync: 1})\">Clipboard sync on</button>\n"
        << "<button id=\"sendClipboard\" onclick=\"sendMessage({type: 5002})\">Send clipboard</button>\n"
        << "<pre id=\"messages\"></pre>\n"
        << "<script>\n"
        << "var gBridge = null;\n"
        << "function enableTransparency() {\n"
        << "  document.documentElement.style.background = 'transparent';\n"
        << "  document.body.style.background = 'transparent';\n"
        << "}\n"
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
        << "  gBridge.onclose = function() { show('bridge closed'); };\n"
        << "}\n"
        << "connectBridge();\n"
        << "</script>\n</body>\n</html>\n";
    return html.str();
}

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
