// TestServerOptions.cpp

#include "TestServerOptions.h"

#include <algorithm>
#include <stdexcept>

namespace wektest {

// Turns command-line arguments into a checked set of options and answers questions about them.
// parse() reads the arguments in one pass and validates combinations and ranges afterwards, so
// their order does not matter. failing() and clipOf() then interpret the stored lists on each
// call.
bool TestServerOptions::failing(const std::string& name, const std::string& kind) const {
    for (const std::string& entry : failures) {
        const size_t colon = entry.find(':');
        // Compares the whole part before the colon, or the whole entry when there is none:
        // "ticket-403:tunnel" is compared as "ticket-403".
        if (entry.compare(0, colon, name) != 0) continue;
        // An entry with a kind does not match a call that leaves `kind` empty.
        if (colon == std::string::npos || entry.substr(colon + 1) == kind) return true;
    }
    return false;
}

const std::string& TestServerOptions::clipOf(int screen) const {
    if (screenClips.empty()) return clip;
    if (screen < 0) return screenClips.front();
    // With two clips, screen 5 gives min(5, 1) = 1, the last one.
    return screenClips[std::min(static_cast<std::size_t>(screen), screenClips.size() - 1)];
}

TestServerOptions TestServerOptions::parse(const std::vector<std::string>& args) {
    TestServerOptions options;
    auto value = [&](size_t& i) -> std::string {
        if (i + 1 >= args.size()) throw std::invalid_argument(args[i] + " needs a value");
        // Advances the caller's index, so the main loop steps over the value.
        return args[++i];
    };
    auto number = [&](size_t& i) {
        // Copied before value() moves `i`, because the error message needs the option's name.
        const std::string name = args[i];
        const std::string text = value(i);
        try {
            size_t used = 0;
            const int n = std::stoi(text, &used);
            // stoi stops at the first non-digit: "80x" uses 2 of 3 characters and is rejected. The
            // throw is caught just below and reworded.
            if (used != text.size() || n < 0) throw std::invalid_argument(text);
            return n;
        } catch (const std::exception&) {
            throw std::invalid_argument(name + " takes a number, not '" + text + "'");
        }
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--bind")
            options.bind = value(i);
        else if (arg == "--port")
            options.port = number(i);
        else if (arg == "--tls")
            options.tls = true;
        else if (arg == "--cert")
            options.certFile = value(i);
        else if (arg == "--key")
            options.keyFile = value(i);
        else if (arg == "--prefix")
            options.prefix = value(i);
        else if (arg == "--screens")
            options.screens = number(i);
        else if (arg == "--clip") {
            options.screenClips.push_back(value(i));
            // `clip` stays the first name given, however often --clip is repeated.
            options.clip = options.screenClips.front();
        } else if (arg == "--fps")
            options.fps = number(i);
        else if (arg == "--fail")
            options.failures.push_back(value(i));
        else if (arg == "--reconnect")
            options.reconnect = true;
        else
            throw std::invalid_argument("unknown option " + arg);
    }
    if (options.tls && (options.certFile.empty() || options.keyFile.empty()))
        throw std::invalid_argument("--tls needs --cert and --key");
    // number() already refused negatives, so only the upper bound is left to check.
    if (options.port > 65535) throw std::invalid_argument("--port out of range");
    if (options.screens < 1 || options.screens > kMaxScreens)
        throw std::invalid_argument("--screens must be 1 to " + std::to_string(kMaxScreens));
    // A lone "/" fails as well. Page addresses append "/screen.html" and the like, so "/p" gives
    // "/p/screen.html" with a single slash.
    if (!options.prefix.empty() && (options.prefix[0] != '/' || options.prefix.back() == '/'))
        throw std::invalid_argument("--prefix must start with '/' and not end with it");
    return options;
}

}  // namespace wektest
