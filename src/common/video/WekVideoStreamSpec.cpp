// WekVideoStreamSpec.cpp

#include "WekVideoStreamSpec.h"

#include <vector>

#include "Poco/NumberParser.h"
#include "RyxCSCom.h"
#include "WekMessage.h"
#include "WekLogger.h"

namespace wek {

namespace {

// Bits accepted from a configuration text; anything else falls back to the colour format's bits.
constexpr int kMinBits = 1;
// Both bounds are inclusive: 127 is kept, while 0 and 128 fall back.
constexpr int kMaxBits = 127;

// Splits at every `delimiter`: n delimiters give n + 1 fields, so a trailing delimiter adds an
// empty field and the empty text is one empty field.
std::vector<std::string> splitFields(const std::string& text, char delimiter) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(delimiter, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

// The casts accept integers without a matching enumerator, so an object built here can hold codes
// that fromString would reject.
WekVideoStreamSpec::WekVideoStreamSpec(const WekMessage* message) {
    if (!message) return;
    if (message->isNotNull(RyxCSCom::WEK_VSS_ENCODING))
        encoding = static_cast<WekVideoEncoding>(message->getIntValue(RyxCSCom::WEK_VSS_ENCODING));
    if (message->isNotNull(RyxCSCom::WEK_VSS_COLORFORMAT))
        colorFormat = static_cast<WekColorFormat>(message->getIntValue(RyxCSCom::WEK_VSS_COLORFORMAT));
    if (message->isNotNull(RyxCSCom::WEK_VSS_BITS)) bits = message->getIntValue(RyxCSCom::WEK_VSS_BITS);
}

void WekVideoStreamSpec::addToJSONMessage(WekMessage& message) const {
    message.addField(RyxCSCom::WEK_VSS_ENCODING, static_cast<long long>(encoding));
    message.addField(RyxCSCom::WEK_VSS_COLORFORMAT, static_cast<long long>(colorFormat));
    message.addField(RyxCSCom::WEK_VSS_BITS, static_cast<long long>(bits));
}

// The name is looked up by encoding and colour format together, so a pair without a row shows the
// unknown text even when the encoding alone has one.
std::string WekVideoStreamSpec::toString(bool withIds) const {
    std::string text = videoEncodingToString(encoding, colorFormat);
    if (withIds) text += " (" + std::to_string(static_cast<int>(encoding)) + ")";
    text += ", " + colorFormatToString(colorFormat, withIds);
    text += ", " + std::to_string(bits) + " bits";
    return text;
}

// Writes the fields in the order fromString reads them, separated by commas without spaces.
std::string WekVideoStreamSpec::toConfigString() const {
    return std::to_string(static_cast<int>(encoding)) + "," + std::to_string(static_cast<int>(colorFormat)) +
           "," + std::to_string(bits);
}

// Works left to right and assigns each member as soon as its field is accepted, so a caller that
// needs the old values after a failure must keep a copy.
bool WekVideoStreamSpec::fromString(const std::string& text) {
    const std::vector<std::string> fields = splitFields(text, ',');

    WekVideoStreamSpecDescription encodingRow;
    // The first field exists even for an empty text, because splitFields returns at least one
    // field. A parse exception here leaves the object unchanged.
    const int encodingCode = Poco::NumberParser::parse(fields[0]);
    if (!WekVideoStreamSpecDescription::getEncodingFormat(static_cast<WekVideoEncoding>(encodingCode),
                                                          encodingRow)) {
        WEK_LOG(WEK_LOG_CRITICAL, "Invalid encoding format specified");
        return false;
    }
    encoding = encodingRow.encoding;

    // With the encoding alone, its first table row supplies the colour format. An explicit colour
    // format is checked only against the colour format table, not for whether it goes with the
    // encoding.
    colorFormat = fields.size() == 1 ? encodingRow.colorFormat
                                     : static_cast<WekColorFormat>(Poco::NumberParser::parse(fields[1]));
    WekColorFormatDescription formatRow;
    if (!getColorFormat(colorFormat, formatRow)) {
        WEK_LOG(WEK_LOG_CRITICAL, "Invalid color format specified");
        return false;
    }
    // The default depth comes from the colour format's row; the bits in the encoding's row are not
    // used.
    bits = formatRow.bits;
    if (fields.size() <= 2) return true;

    const int parsedBits = Poco::NumberParser::parse(fields[2]);
    if (parsedBits < kMinBits || parsedBits > kMaxBits) {
        WEK_LOG(WEK_LOG_CRITICAL, "Invalid number of bits specified, defaulting to " << formatRow.bits);
        bits = formatRow.bits;
        return true;
    }
    bits = parsedBits;
    // Reached only with bits in range, so a text with bad bits and extra fields logs the bits line
    // alone.
    if (fields.size() > 3) WEK_LOG(WEK_LOG_CRITICAL, "Malformated video encoding specification: " << text);
    return true;
}

// A piece with an unknown code is skipped and the rest still count. An empty piece, as after a
// trailing semicolon, makes the parse throw, and the list then keeps the specs appended before it.
bool configStringToVideoStreamSpecList(const std::string& text, std::list<WekVideoStreamSpec>& list) {
    list.clear();
    for (const std::string& piece : splitFields(text, ';')) {
        WekVideoStreamSpec spec;
        if (spec.fromString(piece)) list.push_back(spec);
    }
    return !list.empty();
}

std::string videoStreamSpecListToString(const std::list<WekVideoStreamSpec>& list) {
    std::string text;
    for (const WekVideoStreamSpec& spec : list) {
        // The separator goes in only once text exists, so none leads or trails.
        if (!text.empty()) text += "; ";
        text += spec.toString(false);
    }
    return text;
}

}  // namespace wek
