// RyxCSCom.cpp

#include "RyxCSCom.h"

#include "Poco/NumberParser.h"

namespace wek {

// Expands the two protocol lists into string definitions and lookup tables, so a new list entry
// reaches them without an edit here. Type codes become names by a linear scan of a table, with a
// fallback text for codes it lacks. Version texts are split at dots and each piece goes through
// one throwing number parser, whose exceptions the public parsers turn into false.
#define X(name, text) const std::string RyxCSCom::name = text;
WEK_PROTOCOL_KEYS(X)
#undef X

namespace {

// Thousands separator accepted inside a version number.
constexpr char kThousandsSeparator = ',';

// Holds addresses rather than copies of the strings, so the table itself does not depend on the
// strings having been built.
const RyxCSCom::KeyEntry kKeyTable[] = {
#define X(name, text) {#name, &RyxCSCom::name},
    WEK_PROTOCOL_KEYS(X)
#undef X
};

struct TypeName {
    int code;
    const char* name;
};

const TypeName kTypeNames[] = {
#define X(name, code) {(code), #name},
    WEK_MESSAGE_TYPES(X)
#undef X
};

// Kept by hand, unlike the table above: a code missing here, such as CLNT_ALTF4, comes out as
// "MessageType 6".
const TypeName kShortTypeNames[] = {
    {RyxCSCom::CLNT_MOUSE, "mouse"},         {RyxCSCom::CLNT_KEY, "keyboard"},
    {RyxCSCom::CLNT_BLUR, "blur"},           {RyxCSCom::CLNT_CTRLALTDEL, "ctrlaltdel"},
    {RyxCSCom::CLNT_PASTE, "paste"},         {RyxCSCom::CLNT_COPY_REQ, "copy"},
    {RyxCSCom::SVR_PASTE_ACK, "paste, ack"}, {RyxCSCom::SVR_COPY_DATA, "copy, data"},
};

// Throws when the text is empty or not an integer; callers must catch.
int parseNumber(const std::string& text) {
    return Poco::NumberParser::parse(text, kThousandsSeparator);
}

}  // namespace

const RyxCSCom::KeyEntry* RyxCSCom::keyTable(std::size_t& count) {
    count = sizeof(kKeyTable) / sizeof(kKeyTable[0]);
    return kKeyTable;
}

std::string RyxCSCom::wekMessageTypeToString(WekMessageType type) {
    for (const TypeName& entry : kTypeNames)
        if (entry.code == type) return entry.name;
    return "TYPE_NOT_MAPPED";
}

std::string RyxCSCom::wekMessageTypeToShortString(WekMessageType type) {
    for (const TypeName& entry : kShortTypeNames)
        if (entry.code == type) return entry.name;
    return "MessageType " + std::to_string(static_cast<int>(type));
}

bool RyxCSCom::parseWekVersion(std::string version, int& major, int& minor, int& patch) {
    major = -1;
    minor = -1;
    patch = -1;
    if (version.size() < 2) return false;
    // A '.' in the first position does not separate anything.
    const std::size_t first = version.find('.', 1);
    if (first == std::string::npos) return false;
    const std::size_t second = version.find('.', first + 1);
    try {
        major = parseNumber(version.substr(0, first));
        if (second != std::string::npos) {
            minor = parseNumber(version.substr(first + 1, second - first - 1));
            patch = parseNumber(version.substr(second + 1));
        } else {
            minor = parseNumber(version.substr(first + 1));
        }
    } catch (...) {
        return false;
    }
    return true;
}

bool RyxCSCom::parseNetVersion(std::string version, int& major, int& minor) {
    major = -1;
    minor = -1;
    if (version.size() < 2) return false;
    const std::size_t dot = version.find('.', 1);
    if (dot == std::string::npos) return false;
    try {
        // There is no third part here: for "5.0.1" the minor text is "0.1", so the parse fails and
        // both stay -1.
        minor = parseNumber(version.substr(dot + 1));
        major = parseNumber(version.substr(0, dot));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace wek
