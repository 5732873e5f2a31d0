// PageScriptResults.h
//
// Reads the JSON texts that the web view's geometry and colour scripts return from the page: the
// canvas element's rectangle, the page's content size, whether it has a canvas, its background
// colour, and the zoom that fits a remote screen onto the local one in full screen. The texts
// come from the server's page and are read defensively: a text that is not a JSON object, or
// lacks a key, counts as zero for that key.
//
// Pure functions; any thread.

#ifndef CLIENT_PAGESCRIPTRESULTS_H
#define CLIENT_PAGESCRIPTRESULTS_H

#include <QColor>
#include <QSize>
#include <QString>
#include <optional>

// An OpenGL viewport in window coordinates (origin bottom left).
struct GlViewport {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const GlViewport& o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const GlViewport& o) const { return !(*this == o); }
};

// The viewport of a canvas widget `widgetHeight` pixels high that covers the page's canvas
// element, from {left, bottom, width, height} in page pixels ("top" is not used). Each value is
// scaled by `zoom` and rounded to the nearest integer, halves away from zero (bounded to the int
// range), before the flip to a bottom-left origin, whose result is bounded to the int range too.
GlViewport canvasViewport(const QString& rectJson, double zoom, int widgetHeight);

// The viewport that hides the video in a canvas widget `widgetHeight` pixels high.
inline GlViewport hiddenViewport(int widgetHeight) {
    return GlViewport{0, widgetHeight, 0, 0};
}

// The page's size from the keys `widthKey` and `heightKey`: each value read as an integer, then
// the integer part of zoom times it.
QSize scaledPageSize(const QString& json, const char* widthKey, const char* heightKey, double zoom);

// Whether {"hasCanvas": n} has n equal to 1.
bool pageHasCanvas(const QString& json);

// The clear colour for the page's background {red, green, blue[, alpha]}: empty when one of red,
// green and blue is missing (a named colour, for instance); invalid when one lies outside 0 to
// 255; alpha is a fraction between 0 and 1 (clamped). Throws std::invalid_argument when the text
// is not a JSON object or a present component is not a number.
std::optional<QColor> pageClearColor(const QString& json);

// The page zoom in full screen: the smaller of screen/frame in each direction when the remote
// frame is larger than the screen in either, else 1.0 (also without a frame).
double fullScreenZoom(const QSize& screen, const QSize& frame);

#endif  // CLIENT_PAGESCRIPTRESULTS_H
