// WekCompToken.h
//
// Names of the component bits of the 64-bit log masks: turns a list of names into a mask and a
// line's bits back into the names printed in front of it.

#ifndef WEK_WEKCOMPTOKEN_H
#define WEK_WEKCOMPTOKEN_H

#include <cstdint>
#include <string>
#include <vector>

namespace wek {

// Component bits. Bits without a name may still be carried by a line or setting.
constexpr std::uint64_t WEK_COMP_BROKER = 1ULL << 0;
constexpr std::uint64_t WEK_COMP_COPY = 1ULL << 1;
constexpr std::uint64_t WEK_COMP_PASTE = 1ULL << 2;
constexpr std::uint64_t WEK_COMP_VH = 1ULL << 3;
constexpr std::uint64_t WEK_COMP_LOSSLESS = 1ULL << 4;
constexpr std::uint64_t WEK_COMP_QOS = 1ULL << 5;
constexpr std::uint64_t WEK_COMP_DECODER = 1ULL << 6;
constexpr std::uint64_t WEK_COMP_KISOK = 1ULL << 7;
constexpr std::uint64_t WEK_COMP_AUTH = 1ULL << 32;
constexpr std::uint64_t WEK_COMP_CONF = 1ULL << 33;
constexpr std::uint64_t WEK_COMP_KB = 1ULL << 34;
constexpr std::uint64_t WEK_COMP_NET = 1ULL << 35;
constexpr std::uint64_t WEK_COMP_SMGNT = 1ULL << 36;
constexpr std::uint64_t WEK_COMP_SSL = 1ULL << 37;
constexpr std::uint64_t WEK_COMP_BROKER_PAGE = 1ULL << 40;  // unnamed bit of the broker settings
constexpr std::uint64_t WEK_COMP_OTHER = 1ULL << 41;
constexpr std::uint64_t WEK_COMP_QTGUI = 1ULL << 42;
constexpr std::uint64_t WEK_COMP_JS = 1ULL << 43;

struct WekTokenEntry {
    std::uint64_t code;
    const char* name;
};

// The table in print order, ended by {0, ""}.
extern const WekTokenEntry s_WekTokenEntries[];

class WekCompToken {
public:
    // Names of the entries whose code has a bit in (codes AND mask), mask being the trace mask
    // when `trace` is set and the debug mask otherwise; table order, joined by ",".
    static std::string lookupNames(std::uint64_t codes, bool trace);

    // "ALL" gives every bit; otherwise the comma-separated names (trimmed, exact case) are
    // or-ed together, unknown ones ignored.
    static std::uint64_t lookupCodes(const std::string& names);

    static bool verboseEnabled(std::uint64_t code);
    static bool debugEnabled(std::uint64_t code);
    static bool traceEnabled(std::uint64_t code);

    // The empty choice followed by every name in table order.
    static std::vector<std::string> getConfigTokens();
};

}  // namespace wek

#endif  // WEK_WEKCOMPTOKEN_H
