// ServerUriPort.h
//
// The port of a server URI as the command line writes it, judged before Poco's URI reader takes
// the text. That reader reads a port with a sign, leading blanks or thousands separators ("+5",
// " 5", "1,2") as a number, and drops whatever follows the "]" of an IPv6 host ("[::1]5"), where
// the configuration files, the connect dialog and a link a page follows refuse the address. A
// port is plain when it is decimal digits naming 1 to 65535; an empty one ("host:") means the
// scheme's default.
//
// A text without a scheme as the client's address reader reads one (a letter, then letters,
// digits, "+", "-" or ".", then ":", all before any "/", "?" or "#") is an address the client
// reads with "https://" before it: "127.0.0.1:+5" and "[::1]:+5" name their port as
// "https://127.0.0.1:+5" does. A text that begins with a scheme names a port only in an
// authority after "//": "localhost:+5" is a URI of the scheme "localhost", and "vlm:h:+5" a link
// without a host.
//
//     if (!ServerUriPort::isPlain(ServerUriPort::afterHost(text))) refuse(text);
//
// No state, no log, no exception. Any thread.

#ifndef WEK_SERVERURIPORT_H
#define WEK_SERVERURIPORT_H

#include <string>

namespace wek {

class ServerUriPort {
public:
    // The highest port there is.
    static constexpr unsigned kHighestPort = 65535;
    // What the client's address reader puts before a text without a scheme.
    static const char* const kDefaultSchemePrefix;

    ServerUriPort() = delete;

    // What follows the host in the authority of `uri`, divided as Poco::URI divides it: the
    // authority follows "<scheme>://" (a scheme that begins with none of "/", ".", "?", "#") and
    // ends before the first "/", "?" or "#"; the host part follows its last "@"; an IPv6 host
    // ends with "]", another host before its first ":". A text that has no scheme (hasScheme) is
    // divided so with kDefaultSchemePrefix before it, as the client reads it (also when "://"
    // follows later: "127.0.0.1://h:+5" names the empty port of the host 127.0.0.1). Examples:
    // ":8443", ":", ":+5" (also of "127.0.0.1:+5"), "5" (after "[::1]"). Empty when the URI has
    // no authority or nothing follows its host.
    static std::string afterHost(const std::string& uri);

    // Whether `text` begins with a scheme as the client's address reader reads one (see above).
    static bool hasScheme(const std::string& text);

    // Whether `afterHost` names the port plainly: nothing, ":" alone, or ":" and 1 to 65535 in
    // decimal digits (leading zeros allowed, as every other reader of addresses allows them).
    static bool isPlain(const std::string& afterHost);

private:
    // afterHost of a text taken as it stands.
    static std::string afterAuthorityHost(const std::string& uri);
};

}  // namespace wek

#endif  // WEK_SERVERURIPORT_H
