// ConfigTimeValue.h
//
// A duration setting in milliseconds (signed 32 bits) with an optional inclusive range
// (CONF_NO_LIMIT for an absent bound). Its text takes two notations: whole milliseconds ("1500",
// "1,500", "-500") or seconds with a decimal point ("1.5", "-0.5", "1.5e3"); the seconds are
// multiplied by 1000 and truncated toward zero. There are no unit words: "2s" and "1500ms" are
// refused. The value is written as its decimal number of milliseconds, which always reads back.
//
// The range is enforced but not reported (hasRange() is false, so the diagnostics and the
// run-time update leave the checks to this class). Every change is logged under the CONF
// component unless the entry is quiet. A text that cannot be used, from a file or from the
// program, keeps the current value with a warning (on the first read: the default); nothing
// throws. Not thread-safe beyond the registry's first-read lock, like every setting.

#ifndef WEK_CONFIGTIMEVALUE_H
#define WEK_CONFIGTIMEVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigTimeValue : public ConfigValue<int> {
public:
    // Default and range in milliseconds. Reads and registers nothing.
    ConfigTimeValue(std::string key, int defaultMs, int minimum, int maximum, unsigned int flags,
                    unsigned long long logComponent);

    std::string configValue() const override { return value(); }
    std::string defaultValueStr() const override { return std::to_string(m_default); }
    int valueType() const override { return CONF_TYPE_INTEGER; }
    // Decimal milliseconds of the current value; never loads.
    std::string value() const override { return std::to_string(m_current); }
    // Parses either notation and applies the range. Refusals keep the current value: text that
    // is no number gives "Illegal number syntax in value '<text>' for config setting <key>.
    // Keeping value '<current>'"; a number outside 32 bits or outside the range gives "Illegal
    // value '<text>' ..." (the range check adds its own line) and sets the illegal-value mark.
    bool setString(std::string text) override;

    // Range check with "<leaf> value '<v>' is set too low." / "... too high."; logs an accepted
    // change unless quiet, and sets the equal-to-default mark.
    bool checkNewValue(int v) override;

    // The range as set at construction (hasRange/minValue/maxValue do not report it).
    int minimumMs() const { return m_minimum; }
    int maximumMs() const { return m_maximum; }

protected:
    // Where the time differs from the other types: the configured text is taken through
    // setString, so a refused text keeps the default with setString's warnings.
    void takeConfigured(const Poco::Util::AbstractConfiguration& config,
                        const std::string& selected) override;
    std::string formatValue(const int& v) const override { return std::to_string(v); }

private:
    int m_minimum;
    int m_maximum;
};

}  // namespace wek

#endif  // WEK_CONFIGTIMEVALUE_H
