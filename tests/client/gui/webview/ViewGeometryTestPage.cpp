// ViewGeometryTestPage.cpp

#include "ViewGeometryTestPage.h"

namespace wektest {

// Builds the test page as one string: fixed styles and recording script first, then the optional
// script functions, then the body. The options in TestPage decide which functions and elements
// exist, so a test can see how the view copes without them. The script sits in the head and has
// its listeners and look-up counter in place before the body is parsed. Tests later read the
// global `record` back with scripts.
std::string testPageHtml(const TestPage& page) {
    // Zero margins and hidden overflow keep element positions equal to the CSS numbers. The canvas
    // ends at 10 + 800 = 810, so the controls at 850 do not overlap it. $ goes through
    // querySelector, so it does not add to canvasLookups, which counts getElementById calls only.
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>test page</title><style>\n"
        "html, body { margin: 0; padding: 0; overflow: hidden; }\n"
        "body { background-color: " +
        page.background +
        "; }\n"
        "#canvas { position: absolute; left: 10px; top: 10px; width: 800px; height: 600px; }\n"
        "#fullscreen { position: absolute; left: 850px; top: 10px; width: 100px; height: 40px; }\n"
        "#fsbtn { position: absolute; left: 850px; top: 100px; width: 100px; height: 40px; }\n"
        "#link { position: absolute; left: 850px; top: 200px; }\n"
        "#field { position: absolute; left: 850px; top: 300px; width: 100px; height: 30px; }\n"
        "#spinner { position: absolute; left: 850px; top: 400px; width: 20px; height: 20px;"
        " background: gray; animation: spin 1s linear infinite; }\n"
        "@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }\n"
        "</style><script>\n"
        "var record = { keys: [], fsChanges: 0, transparencyCalls: 0, overlayCalls: 0, canvasLookups: 0,"
        " added: [] };\n"
        "function $(selector) {\n"
        "  var el = document.querySelector(selector);\n"
        "  return { hide: function() { if (el) el.style.display = 'none'; } };\n"
        "}\n"
        "(function() {\n"
        "  var get = document.getElementById.bind(document);\n"
        "  document.getElementById = function(id) { if (id === 'canvas') record.canvasLookups++; return get(id); };\n"
        "})();\n"
        "document.addEventListener('keydown', function(e) { record.keys.push('down:' + e.key); });\n"
        "document.addEventListener('keyup', function(e) { record.keys.push('up:' + e.key); });\n"
        "document.addEventListener('mozfullscreenchange', function() { record.fsChanges++; });\n"
        "new MutationObserver(function(mutations) {\n"
        "  mutations.forEach(function(m) {\n"
        "    m.addedNodes.forEach(function(n) { if (n.id) record.added.push(n.id + '|' + n.textContent); });\n"
        "  });\n"
        "}).observe(document.documentElement, { childList: true, subtree: true });\n";
    if (page.enableTransparency)
        html +=
            "function enableTransparency() {\n"
            "  record.transparencyCalls++;\n"
            "  document.body.style.backgroundColor = 'transparent';\n"
            "}\n";
    if (page.contentSize.isValid())
        html +=
            "function OverlayScrollbars(element) {\n"
            "  record.overlayCalls++;\n"
            "  return { getState: function() { return { contentScrollSize: { width: " +
            std::to_string(page.contentSize.width()) +
            ", height: " + std::to_string(page.contentSize.height()) +
            " } }; } };\n"
            "}\n";
    // Replaces the function for the whole page: every element and property then reports this text.
    // It is inserted unescaped between single quotes, so it must hold no quote or backslash.
    if (!page.computedBackground.empty())
        html +=
            "window.getComputedStyle = function() {\n"
            "  return { getPropertyValue: function() { return '" +
            page.computedBackground +
            "'; } };\n"
            "};\n";
    // The observer is already running, so record.added also collects the page's own elements with
    // an id as they are parsed.
    html +=
        "</script></head><body>\n"
        "<div id=\"fullscreen\">Full screen</div>\n"
        "<button id=\"fsbtn\" onclick=\"document.documentElement.requestFullscreen()\">Full screen</button>\n"
        "<a id=\"link\" href=\"#target\">link</a>\n"
        "<input id=\"field\" type=\"text\">\n";
    if (page.animated) html += "<div id=\"spinner\"></div>\n";
    // The width and height attributes match the CSS size, so the drawing buffer is not stretched.
    if (page.canvas) html += "<canvas id=\"canvas\" width=\"800\" height=\"600\"></canvas>\n";
    html += "</body></html>\n";
    return html;
}

}  // namespace wektest
