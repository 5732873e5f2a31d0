// ConfigBitRateValue.h
//
// A bit-rate setting: a signed 64-bit number of bits per second, written with a unit letter
// where that text reads back exactly ("4.0M" for 4194304) and as the plain decimal number
// otherwise ("1500000"), so that a written value always reads back unchanged. Texts are read by
// stringToBitrate ("4M", "512k", "1.5G", "1500000"). No range and no allowed values.
//
// Every change is logged under the CONF component unless the entry is quiet: "Configuration
// value '<key>' => '<text with unit>',  '<decimal>'". A text that does not convert ("abc", a
// number beyond 64 bits), from a file or from the program, keeps the current value (on the first
// read: the default) with a warning; nothing throws. A value set before the first read wins
// over the configuration files. Not thread-safe beyond the registry's first-read lock.

#ifndef WEK_CONFIGBITRATEVALUE_H
#define WEK_CONFIGBITRATEVALUE_H

#include <string>

#include "ConfigValue.h"

namespace wek {

class ConfigBitRateValue : public ConfigValue<long long> {
public:
    // The default text must convert (a constant of the program); std::invalid_argument or
    // std::out_of_range otherwise. Reads and registers nothing.
    ConfigBitRateValue(std::string key, const std::string& defaultText, unsigned int flags,
                       unsigned long long logComponent);

    // The text that reads back as `rate`: with a unit letter when that is exact, else decimal.
    static std::string rateText(long long rate);

    std::string configValue() const override { return rateText(m_current); }
    std::string defaultValueStr() const override { return rateText(m_default); }
    // Plain decimal bits per second; never loads.
    std::string value() const override { return std::to_string(m_current); }
    // Converts with stringToBitrate; false with the warning "Illegal number syntax in value
    // '<text>' for config setting <key>.  Keeping value '<current>'" when it does not convert.
    bool setString(std::string text) override;

    // Logs a change unless quiet, sets the equal-to-default mark; always true.
    bool checkNewValue(long long v) override;

protected:
    // Where the bit rate differs from the other types: a configured text that does not convert
    // keeps the current value with setString's warning.
    void takeConfigured(const Poco::Util::AbstractConfiguration& config,
                        const std::string& selected) override;
    std::string formatValue(const long long& v) const override { return rateText(v); }
};

}  // namespace wek

#endif  // WEK_CONFIGBITRATEVALUE_H
