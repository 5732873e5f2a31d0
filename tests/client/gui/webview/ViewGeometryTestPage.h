// ViewGeometryTestPage.h
//
// A stand-in of the server's web client page as the web view's geometry, full-screen and key
// handling use it: an element with id 'canvas' at left 10, top 10, 800 x 600 (bottom 610), an
// element with id 'fullscreen', a button that asks the engine for full screen, a link, a text
// field, the page
// functions $ and (optionally) enableTransparency, and (optionally) a stand-in of the
// OverlayScrollbars instance of the body that reports a fixed content size.
//
// The page records what it sees in the global object `record`: key events ("down:<key>",
// "up:<key>"), mozfullscreenchange events, calls of enableTransparency and OverlayScrollbars,
// look-ups of the canvas element, and every element with an id added to the document
// ("<id>|<text>").

#ifndef VELMORA_TEST_VIEWGEOMETRYTESTPAGE_H
#define VELMORA_TEST_VIEWGEOMETRYTESTPAGE_H

#include <QSize>
#include <string>

namespace wektest {

struct TestPage {
    bool canvas = true;
    // The body's CSS background colour.
    std::string background = "rgb(255, 255, 255)";
    // The page reports this colour text as the body's computed background (a named colour, which
    // no browser reports itself); empty: the browser's own computed style.
    std::string computedBackground;
    bool enableTransparency = true;
    // The content size the OverlayScrollbars stand-in reports; no stand-in when empty.
    QSize contentSize;
    // A small element that moves all the time (the engine paints the page at its frame rate).
    bool animated = false;
};

std::string testPageHtml(const TestPage& page);

}  // namespace wektest

#endif  // VELMORA_TEST_VIEWGEOMETRYTESTPAGE_H
