// ConfigRateTableValue.h
//
// The common part of the settings that map a screen size to a rate (ConfigBitRateMap,
// ConfigFrameRateMap). The value is one text listing items "<width>x<height>=<rate>" separated
// by ",", carriage returns or line feeds ("1280x720=2M, 1920x1080=4M"); blanks around items and
// their parts are ignored, the "x" is lower case only. A size counts by its pixel count (width
// times height, 64 bits); of two items with one pixel count the later wins.
//
// The table is rebuilt from the text by setString and by the first read, never by set (which
// changes the text only). A text without a usable item gives the default text's table while the
// text itself stays as given; a table of one entry answers that entry's rate for every size.
// Refused items are logged as warnings; nothing throws. A table is not thread-safe: lookups and
// changes from several threads need the caller's lock.

#ifndef WEK_CONFIGRATETABLEVALUE_H
#define WEK_CONFIGRATETABLEVALUE_H

#include <string>
#include <vector>

#include "ConfigValue.h"

namespace wek {

class ConfigRateTableValue : public ConfigValue<std::string> {
public:
    std::string configValue() const override { return m_current; }
    std::string defaultValueStr() const override { return m_default; }
    // The current text; never loads.
    std::string value() const override { return m_current; }
    // Rebuilds the table from the text and logs its entries; always true.
    bool setString(std::string text) override;

    // Logs "<word> value '<key>' => '<text>',  '<text>'" for a change unless quiet; sets the
    // equal-to-default mark; always true.
    bool checkNewValue(std::string v) override;
    // Takes the text without rebuilding the table; always true.
    bool set(std::string v) override;

    // Reads the items of `text` into the table (emptied first); the number of items taken.
    virtual int parse(const std::string& text) = 0;
    // Makes `text` current and rebuilds the table from it (see above); always true.
    bool parseAndSetValue(const std::string& text);

protected:
    ConfigRateTableValue(std::string key, std::string defaultText, unsigned int flags,
                         unsigned long long logComponent);

    // Where the table differs from the other types: the configured text (references expanded)
    // rebuilds the table through parseAndSetValue; the file's text is not marked explicitly set.
    void takeConfigured(const Poco::Util::AbstractConfiguration& config,
                        const std::string& selected) override;
    std::string formatValue(const std::string& v) const override { return v; }

    // One point of the straight line: a pixel count and its rate.
    struct Point {
        unsigned long long pixels;
        double rate;
    };

    // The items of a table text, trimmed, empty ones left out.
    static std::vector<std::string> items(const std::string& text);
    // Splits an item into width, height and rate text; false for any other shape, a width or
    // height that is no unsigned decimal number, or a pixel count beyond 64 bits.
    static bool splitItem(const std::string& item, unsigned long long& pixels, std::string& rateText);
    // Width times height, the largest count when that does not fit in 64 bits.
    static unsigned long long pixelCount(unsigned long long width, unsigned long long height);
    // The rate at `pixels` on the line through the two neighbouring points (at least two): between
    // them, or along the first two below the table and the last two above it.
    static double interpolate(std::vector<Point> points, unsigned long long pixels);

    virtual std::size_t entryCount() const = 0;
    // Adds a second entry one pixel above the only one, with its rate.
    virtual void spreadSingleEntry() = 0;
    // Logs every entry after a setString.
    virtual void logEntries() const = 0;
    // The warning for a table of one entry.
    virtual const char* oneValueWarning() const = 0;
};

}  // namespace wek

#endif  // WEK_CONFIGRATETABLEVALUE_H
