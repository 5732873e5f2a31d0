// ServerUriFuzz.cpp
//
// The command line's reading of a server URI (a positional URI, the "server" option, a vlm link a
// desktop hands over). The input is the URI text. Properties:
// - reading never fails other than by a refusal: CommandLineExit, or a Poco exception for a text
//   that is no URI or whose port is not plain;
// - the port check agrees with an independent reading: nothing, ":" alone, or ":" and decimal
//   digits naming 1 to 65535 is plain, anything else is not; where the check finds plain digits,
//   Poco's reader takes the same port from the same authority, of the text with "https://"
//   before it when the text has none and no scheme;
// - a scheme is found exactly when the text begins with a letter, then letters, digits, "+", "-"
//   or ".", then ":"; a text with no scheme is judged as it is with "https://" before it;
// - a text whose port is not plain is never stored, and a stored URI names its port plainly;
// - a text without a scheme is read as an https address: stored, as written, exactly when its port
//   is plain and Poco's reader takes it with "https://" before it ("127.0.0.1:" too); a scheme and
//   ":" alone ("localhost:") is stored as written.

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>

#include "CommandLineExit.h"
#include "CommandLineValues.h"
#include "DummyPocoApp.h"
#include "FuzzSupport.h"
#include "Poco/Exception.h"
#include "Poco/String.h"
#include "Poco/URI.h"
#include "ServerUriPort.h"

namespace {

// The number plain port digits name, or -1 when the text is no plain port (empty, other
// characters, 0 or past 65535).
long plainPort(const std::string& digits) {
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    const std::string::size_type first = digits.find_first_not_of('0');
    if (first == std::string::npos) return -1;
    const std::string significant = digits.substr(first);
    if (significant.size() > 5) return -1;
    const long port = std::stol(significant);
    return port <= 65535 ? port : -1;
}

// The port Poco's reader takes from `text`, 0 for none, -1 when it refuses the text.
long pocoPort(const std::string& text) {
    try {
        return Poco::URI(text).getSpecifiedPort();
    } catch (const Poco::Exception&) {
        // Refused for another reason (a bad escape, an unterminated IPv6 host).
        return -1;
    }
}

void checkPort(const std::string& text) {
    static const std::regex kSchemeAtStart("^[A-Za-z][-+.A-Za-z0-9]*:");
    const bool scheme = std::regex_search(text, kSchemeAtStart);
    fuzz::check(wek::ServerUriPort::hasScheme(text) == scheme, "a scheme is found exactly when written");
    if (!scheme)
        fuzz::check(wek::ServerUriPort::afterHost(text) == wek::ServerUriPort::afterHost("https://" + text),
                    "a text without a scheme is judged as an https address");
    const std::string afterHost = wek::ServerUriPort::afterHost(text);
    const bool plain = wek::ServerUriPort::isPlain(afterHost);
    const bool colon = !afterHost.empty() && afterHost[0] == ':';
    const long port = colon ? plainPort(afterHost.substr(1)) : -1;
    fuzz::check(plain == (afterHost.empty() || afterHost == ":" || port > 0),
                "a port is plain exactly when it is nothing, \":\" or 1 to 65535 in digits");
    if (port <= 0) return;
    long reached = pocoPort(text);
    if (reached <= 0 && !scheme) reached = pocoPort("https://" + text);
    if (reached >= 0) fuzz::check(reached == port, "Poco's reader takes the port the check found");
}

// Whether Poco's reader takes `text`.
bool pocoReads(const std::string& text) {
    try {
        Poco::URI uri(text);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

void checkStored(const std::string& text) {
    static wek::CommandLineValues values;
    static std::ostringstream err;
    static wek::DummyPocoApp app(values, err);
    static const std::regex kSchemeAlone("^[A-Za-z][-+.A-Za-z0-9]*:$");
    values = wek::CommandLineValues();
    err.str(std::string());
    const bool scheme = wek::ServerUriPort::hasScheme(text);
    bool stored = false;
    try {
        app.handleServerURI(text);
        stored = true;
    } catch (const wek::CommandLineExit&) {
    } catch (const Poco::Exception&) {
    }
    if (!scheme)
        fuzz::check(stored == (wek::ServerUriPort::isPlain(wek::ServerUriPort::afterHost(text)) &&
                               pocoReads("https://" + text)),
                    "a text without a scheme is stored exactly when read as an https address");
    if (!scheme || std::regex_search(text, kSchemeAlone)) {
        if (stored && Poco::toLower(text).compare(0, 4, "vlm:") != 0)
            fuzz::check(values.serverURI == text, "an address without a link's scheme is stored as written");
        if (std::regex_search(text, kSchemeAlone)) fuzz::check(stored, "a scheme alone is stored");
    }
    if (!stored) return;
    fuzz::check(wek::ServerUriPort::isPlain(wek::ServerUriPort::afterHost(text)),
                "a text whose port is not plain is never stored");
    fuzz::check(values.serverURIGiven, "a text taken is stored");
    fuzz::check(wek::ServerUriPort::isPlain(wek::ServerUriPort::afterHost(values.serverURI)),
                "a stored URI names its port plainly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkPort(text);
    checkStored(text);
    return 0;
}
