// TextConversionFuzz.cpp
//
// The text conversions that read configuration values, command-line options and page texts, and
// the tokenizer of command lines. The first byte picks the conversion; the rest is its text (or
// its number). Properties: each conversion that has an inverse round-trips, or refuses the text
// with its documented exception; the tokenizer never changes a token (every token is a piece of
// the text) or refuses the text.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "Poco/Exception.h"
#include "WekStringTokenizer.h"
#include "WekStringUtils.h"

namespace {

// Every text the writer produces reads back; a unit text reads back to a rate written the same.
void bitrateRoundTrip(std::int64_t rate) {
    for (bool kiloOnly : {false, true}) {
        const std::string text = wek::bitrateToString(rate, kiloOnly);
        std::int64_t back = 0;
        try {
            back = wek::stringToBitrate(text.c_str());
        } catch (const std::exception&) {
            fuzz::check(false, "the bit-rate text " + text + " reads back");
        }
        if (!kiloOnly)
            fuzz::check(wek::bitrateToString(back, false) == text,
                        "the bit-rate text " + text + " is stable");
    }
}

void bitrateText(const std::string& text) {
    std::int64_t rate = 0;
    try {
        rate = wek::stringToBitrate(text.c_str());
    } catch (const std::invalid_argument&) {
        return;
    } catch (const std::out_of_range&) {
        return;
    }
    bitrateRoundTrip(rate);
}

void tokens(const std::string& text) {
    try {
        wek::WekStringTokenizer tokenizer(text);
        for (const std::string& token : tokenizer) {
            fuzz::check(!token.empty(), "no empty token");
            fuzz::check(text.find(token) != std::string::npos,
                        "the token '" + token + "' is a piece of the text");
        }
    } catch (const Poco::InvalidArgumentException&) {
    }
}

void xml(const std::string& text) {
    std::string coded = text;
    wek::xmlEncode(coded);
    fuzz::check(coded.find_first_of("<>") == std::string::npos, "an encoded text holds no angle bracket");
    fuzz::check(wek::xmlDecode(coded) == text, "XML escaping round-trips");
}

void truthValue(const std::string& text) {
    bool value = false;
    if (wek::STDTOBOOL(text, value)) {
        bool again = !value;
        fuzz::check(wek::STDTOBOOL(wek::BOOLTOSTD(value), again) && again == value,
                    "a truth value round-trips");
    }
    wek::strToBool(text, true);
}

template <typename T>
T numberOf(const std::string& bytes) {
    T value{};
    std::memcpy(&value, bytes.data(), std::min(sizeof value, bytes.size()));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0:
            bitrateText(text);
            break;
        case 1:
            bitrateRoundTrip(numberOf<std::int64_t>(text));
            break;
        case 2:
            tokens(text);
            break;
        case 3:
            xml(text);
            break;
        case 4:
            truthValue(text);
            break;
        case 5:
            try {
                wek::secondsToMilliseconds(numberOf<double>(text));
            } catch (const std::out_of_range&) {
            }
            wek::DBLTOSTDPrec(numberOf<double>(text), numberOf<std::uint8_t>(text) % 20);
            break;
        case 6:
            wek::normalizeIPv6Address(text);
            wek::truncatedString(text, static_cast<int>(numberOf<std::uint8_t>(text)));
            break;
        default:
            wek::TICKTOSTD(numberOf<std::int64_t>(text));
            wek::BYTETOSTD(numberOf<std::uint64_t>(text));
            wek::readLeadingNumber(text);
            break;
    }
    return 0;
}
