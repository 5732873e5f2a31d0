// PageScriptResults.cpp

#include "PageScriptResults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

constexpr int kMaxColorComponent = 255;

// Unparsable text and JSON arrays become an empty object, so the readers below find no keys and
// fall back to zero.
QJsonObject objectOf(const QString& json) {
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// Only a JSON number counts: a missing key, a boolean or the string "12" gives 0.
double number(const QJsonObject& object, const char* key) {
    return object.value(QLatin1String(key)).toDouble(0.0);
}

// A double to int: halves away from zero, bounded to the int range (a page may return anything).
int roundedInt(double value) {
    // Bounding cannot mend a NaN, and converting one to int is undefined, so non-finite values
    // become 0.
    if (!std::isfinite(value)) return 0;
    // Both limits are exact as doubles, which keeps the cast defined. 2.5 gives 3 and -2.5 gives
    // -3.
    const double bounded = std::max(-2147483648.0, std::min(2147483647.0, std::round(value)));
    return static_cast<int>(bounded);
}

// A 64-bit value bounded to the int range.
int boundedInt(std::int64_t value) {
    // For example, 600 minus a bottom of -2147483648 is 2147484248, which is bounded to
    // 2147483647.
    return static_cast<int>(std::max<std::int64_t>(
        std::numeric_limits<int>::min(), std::min<std::int64_t>(std::numeric_limits<int>::max(), value)));
}

// The integer part, bounded to the int range.
int truncatedInt(double value) {
    // Cuts towards zero: 1.9 gives 1 and -1.9 gives -1.
    if (!std::isfinite(value)) return 0;
    const double bounded = std::max(-2147483648.0, std::min(2147483647.0, std::trunc(value)));
    return static_cast<int>(bounded);
}

int colorComponent(const QJsonValue& value) {
    // Stricter than number(): a string such as "255" throws here instead of counting as 0.
    if (!value.isDouble()) throw std::invalid_argument("colour component is not a number");
    return truncatedInt(value.toDouble());
}

}  // namespace

// With zoom 1.5 and a widget 800 high, left 10 and bottom 400 give x = 15 and y = 800 - 600 = 200;
// a width of 601 becomes 901.5 and rounds to 902.
GlViewport canvasViewport(const QString& rectJson, double zoom, int widgetHeight) {
    const QJsonObject rect = objectOf(rectJson);
    const int x = roundedInt(number(rect, "left") * zoom);
    const int bottom = roundedInt(number(rect, "bottom") * zoom);
    const int width = roundedInt(number(rect, "width") * zoom);
    const int height = roundedInt(number(rect, "height") * zoom);
    // Both ends may be anywhere in the int range: the flip is done in 64 bits and bounded.
    const std::int64_t y = static_cast<std::int64_t>(widgetHeight) - bottom;
    return GlViewport{x, boundedInt(y), width, height};
}

// Truncates twice, and the order matters: 1001.8 at zoom 1.25 is cut to 1001, then 1251.25 to
// 1251. Scaling first would give 1252.
QSize scaledPageSize(const QString& json, const char* widthKey, const char* heightKey, double zoom) {
    const QJsonObject size = objectOf(json);
    const int width = truncatedInt(number(size, widthKey));
    const int height = truncatedInt(number(size, heightKey));
    return QSize(truncatedInt(zoom * width), truncatedInt(zoom * height));
}

bool pageHasCanvas(const QString& json) {
    // The value must be a JSON number; true reads as 0 and so means no canvas.
    return truncatedInt(number(objectOf(json), "hasCanvas")) == 1;
}

std::optional<QColor> pageClearColor(const QString& json) {
    // Parsed here and not through objectOf, which would turn bad text into an empty object and so
    // into "no colour" instead of the exception.
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) throw std::invalid_argument("background colour is not a JSON object");
    const QJsonObject color = document.object();
    if (!color.contains(QLatin1String("red")) || !color.contains(QLatin1String("green")) ||
        !color.contains(QLatin1String("blue")))
        return std::nullopt;
    // All three are read before the range check, so a blue that is not a number throws even when
    // red is already out of range.
    const int red = colorComponent(color.value(QLatin1String("red")));
    const int green = colorComponent(color.value(QLatin1String("green")));
    const int blue = colorComponent(color.value(QLatin1String("blue")));
    const auto inRange = [](int c) { return c >= 0 && c <= kMaxColorComponent; };
    QColor result;  // invalid unless every component is in range
    if (inRange(red) && inRange(green) && inRange(blue)) result = QColor(red, green, blue);
    // The type of alpha is checked even for an invalid colour. A value of 1.7 is clamped to 1.0;
    // without the key the colour stays opaque.
    if (color.contains(QLatin1String("alpha"))) {
        const QJsonValue alpha = color.value(QLatin1String("alpha"));
        if (!alpha.isDouble()) throw std::invalid_argument("alpha is not a number");
        if (result.isValid()) result.setAlphaF(std::max(0.0, std::min(1.0, alpha.toDouble())));
    }
    return result;
}

double fullScreenZoom(const QSize& screen, const QSize& frame) {
    // Keeps the divisions below from dividing by zero.
    if (frame.width() <= 0 || frame.height() <= 0) return 1.0;
    const double rw = static_cast<double>(screen.width()) / frame.width();
    const double rh = static_cast<double>(screen.height()) / frame.height();
    // A 2560 x 1200 frame on a 1920 x 1080 screen gives 0.75 and 0.9, so 0.75 fits both ways. The
    // result never exceeds 1.0: smaller frames are not enlarged.
    if (rw < 1.0 || rh < 1.0) return std::min(rw, rh);
    return 1.0;
}
