// RyxCSCom.h
//
// The vocabulary of the control protocol shared by the client, the server and the web page: the
// wire text of every message key (and of a few fixed key values) as a named constant, the
// protocol version, the bits of the key-modifier field, the message-type codes with their names,
// and the parsers of version texts. Code that builds or reads a WekMessage names its keys through
// these constants and never spells a key in place.
//
// The class is used only for its static members; nothing instantiates it.

#ifndef WEK_RYXCSCOM_H
#define WEK_RYXCSCOM_H

#include <cstddef>
#include <string>

#include "RyxCSComKeyTable.h"
#include "RyxCSComTypeTable.h"

namespace wek {

class RyxCSCom {
public:
    RyxCSCom() = delete;

    // Major version of the control protocol; messages are dispatched only while the server's
    // announced major version equals it.
    static constexpr int WEK_NET_MAJOR = 5;
    // Minor version of the control protocol; a server announcing another one gets a warning.
    static constexpr int WEK_NET_MINOR = 0;

    // Bits of the key-modifier field "Mods": the OR of the modifiers held.
    static constexpr int WEK_CLNT_KBM_ALT = 1;
    static constexpr int WEK_CLNT_KBM_CTRL = 2;
    static constexpr int WEK_CLNT_KBM_META = 4;
    static constexpr int WEK_CLNT_KBM_SHIFT = 8;

    // Message-type codes. The underlying type is int so that any received number (also one that
    // has no name) is a valid value of the enumeration.
    enum WekMessageType : int {
#define X(name, code) name = (code),
        WEK_MESSAGE_TYPES(X)
#undef X
    };

    // The wire texts (see RyxCSComKeyTable.h), e.g. WEK_MSG_TYPE is "type". They are built during
    // static initialisation: do not read them from another object's static initialiser.
#define X(name, text) static const std::string name;
    WEK_PROTOCOL_KEYS(X)
#undef X

    // One row of the text-constant list, for code that walks every key (diagnosis, tests).
    struct KeyEntry {
        const char* name;         // the constant's name, e.g. "WEK_MSG_TYPE"
        const std::string* text;  // the constant itself
    };
    // The whole list in declaration order; `count` receives its length (248). Never throws.
    static const KeyEntry* keyTable(std::size_t& count);

    // The name of a message type for log lines: the enumerator's name ("SVR_CLNT_ID" for 100,
    // "NONE" for -1), "TYPE_NOT_MAPPED" for a code without a name. Never throws.
    static std::string wekMessageTypeToString(WekMessageType type);

    // A short lower-case name ("mouse", "paste, ack", ...) for eight input and clipboard codes,
    // otherwise "MessageType " and the code in decimal. Never throws.
    static std::string wekMessageTypeToShortString(WekMessageType type);

    // Reads "a.b.c" or "a.b" into major, minor and patch. All three are set to -1 first; numbers
    // parsed before a failure keep their values (the text after the first '.' that is not the
    // first character ends the major part). True when every present part is an integer. Never
    // throws.
    static bool parseWekVersion(std::string version, int& major, int& minor, int& patch);

    // Reads "a.b" into major and minor (both -1 first). The minor part is parsed before the major
    // one and keeps its value when the major part fails. True when both are integers. Never
    // throws.
    static bool parseNetVersion(std::string version, int& major, int& minor);
};

}  // namespace wek

#endif  // WEK_RYXCSCOM_H
