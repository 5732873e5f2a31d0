// DummyPocoApp.cpp

#include "DummyPocoApp.h"

#include <iostream>

#include "CommandLineExit.h"
#include "CommandLineVersion.h"
#include "Poco/Exception.h"
#include "Poco/URI.h"
#include "Poco/Util/HelpFormatter.h"
#include "Poco/Util/Option.h"
#include "Poco/Util/OptionSet.h"
#include "ServerUriPort.h"
#include "WekStringUtils.h"

namespace wek {

const char* const DummyPocoApp::kUsage = "[OPTIONS] [URI]";

namespace {

// One option: long and short name, help text, value name ("" for none) and whether the value
// is required.
struct OptionRow {
    const char* fullName;
    const char* shortName;
    const char* description;
    const char* argName;
    bool argRequired;
};

// In the order of the help.
const OptionRow kOptions[] = {
    {"help", "h", "Display help information on command line arguments", "", false},
    {"version", "v", "Display the version number", "", false},
    {"version-ext", "V", "Display extended version information", "", false},
    {"logLevel", "l",
     "Set the log level (ex: trace, debug, verbose, information, notice, warning, error, critical, none)",
     "level", true},
    {"logFile", "f", "Set the name of the log file", "filename", true},
    {"server", "s", "Set the URI to connect to", "uri", true},
    {"user", "u", "Set the username for server authentication", "username", true},
    {"kiosk", "k", "Run in kiosk mode", "", false},
    {"persistentStorage", "S", "En-/Disable persistent storage", "", false},
    {"password", "p", "Set the password for server authentication", "password", true},
    {"profile", "P", "Use specified video profile for the server stream", "base|main|high", true},
    {"ignoreSSLError", "i", "Ignore SSL certificate errors", "true|false", false},
    {"runOpenGLTest", "o", "Run a quick test to check OpenGL setup", "", false},
    {"runDecoderTest", "d", "Test performance of registered encoders-", "iterations", false},
    {"nativeDecodingEnabled", "n", "Use native client decoding", "true|false", false},
    {"hwColorConversion", "H", "Use gpu for color format conversion", "true|false", false},
    {"parallelDecoding", "", "Parallelize decoding", "true|false", false},
    {"useDoubleBuffering", "", "Use swap buffer for decoding", "true|false", false},
    {"openGLRenderMode", "", "Defines if and how the stream is rendered", "normal|quads|off", true},
    {"js-console", "j", "Enables logging of javascript output", "", false},
    {"components-verbose", "",
     "Generate debugging information (verbose) for specific features (internal only)", "Component(s)", true},
    {"components-debug", "", "Generate debugging information (debug) for specific features (internal only)",
     "Component(s)", true},
    {"components-trace", "", "Generate debugging information (trace) for specific features (internal only)",
     "Component(s)", true},
    {"writeConfig", "w", "Write configuration file", "filename", false},
    {"writeFullConfig", "W", "Write complete configuration file", "filename", false},
};

// Query parameters a link may not set: a password travels in a link's text, and log files,
// configuration writes and certificate checks are the local user's choice, not a web page's.
const char* const kRefusedLinkParameters[] = {"password", "ignoreSSLError", "logFile", "writeConfig",
                                              "writeFullConfig"};

// Booleans of the command line: an absent or empty value means true.
bool optionBool(const std::string& value) {
    return strToBool(value, true);
}

// Name and value pairs of a raw query, in order: split at "&" and the first "=", "+" read as a
// blank, percent escapes decoded. Empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> queryParameters(const std::string& rawQuery) {
    std::vector<std::pair<std::string, std::string>> result;
    auto decode = [](std::string text) {
        for (char& c : text)
            if (c == '+') c = ' ';
        std::string decoded;
        Poco::URI::decode(text, decoded);
        return decoded;
    };
    std::size_t start = 0;
    while (start <= rawQuery.size()) {
        std::size_t end = rawQuery.find('&', start);
        if (end == std::string::npos) end = rawQuery.size();
        const std::string piece = rawQuery.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            if (eq == std::string::npos)
                result.emplace_back(decode(piece), std::string());
            else
                result.emplace_back(decode(piece.substr(0, eq)), decode(piece.substr(eq + 1)));
        }
        start = end + 1;
    }
    return result;
}

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

DummyPocoApp::DummyPocoApp(CommandLineValues& values, std::ostream& err)
    : m_values(values),
      m_err(err),
      m_helpRequested(false),
      m_versionRequested(false),
      m_versionExtRequested(false),
      m_exitPending(false),
      m_exitCode(0) {
    setUnixOptions(true);
}

DummyPocoApp::DummyPocoApp(CommandLineValues& values) : DummyPocoApp(values, std::cerr) {}

int DummyPocoApp::runWithArguments(const std::vector<std::string>& args) {
    init(args);
    const int result = run();
    if (m_exitPending) throw CommandLineExit(m_exitCode, m_exitText);
    return result;
}

void DummyPocoApp::initialize(Poco::Util::Application& self) {
    Poco::Util::Application::initialize(self);
}

void DummyPocoApp::uninitialize() {
    Poco::Util::Application::uninitialize();
}

void DummyPocoApp::defineOptions(Poco::Util::OptionSet& options) {
    for (const OptionRow& row : kOptions) {
        Poco::Util::Option option(row.fullName, row.shortName, row.description);
        option.required(false).repeatable(false);
        if (*row.argName != '\0') option.argument(row.argName, row.argRequired);
        options.addOption(option);
    }
}

void DummyPocoApp::storeOnce(const char* what, std::string& target, bool& given, const std::string& value) {
    if (given)
        throw CommandLineExit(CommandLineExit::kRefusedValue,
                              std::string("Aborting.  Only one ") + what + " argument is allowed at a time");
    target = value;
    given = true;
}

void DummyPocoApp::handleOption(const std::string& name, const std::string& value) {
    CommandLineValues& v = m_values;
    if (name == "help") {
        m_helpRequested = true;
    } else if (name == "version") {
        m_versionRequested = true;
    } else if (name == "version-ext") {
        m_versionExtRequested = true;
    } else if (name == "logLevel") {
        v.logLevel = value;
        v.logLevelGiven = true;
    } else if (name == "logFile") {
        v.logFile = value;
    } else if (name == "server") {
        handleServerURI(value);
    } else if (name == "user") {
        storeOnce("username", v.user, v.userGiven, value);
    } else if (name == "password") {
        storeOnce("password", v.password, v.passwordGiven, value);
    } else if (name == "kiosk") {
        v.kiosk = true;
        v.kioskGiven = true;
    } else if (name == "persistentStorage") {
        v.persistentStorage = optionBool(value);
        v.persistentStorageGiven = true;
    } else if (name == "profile") {
        v.profile = value;
        v.profileGiven = true;
    } else if (name == "ignoreSSLError") {
        v.ignoreSSLError = optionBool(value);
        v.ignoreSSLErrorGiven = true;
    } else if (name == "runOpenGLTest") {
        v.runOpenGLTest = true;
    } else if (name == "nativeDecodingEnabled") {
        v.nativeDecoding = optionBool(value);
        v.nativeDecodingGiven = true;
    } else if (name == "hwColorConversion") {
        v.hwColorConversion = optionBool(value);
        v.hwColorConversionGiven = true;
    } else if (name == "parallelDecoding") {
        v.parallelDecoding = optionBool(value);
        v.parallelDecodingGiven = true;
    } else if (name == "useDoubleBuffering") {
        v.doubleBuffering = optionBool(value);
        v.doubleBufferingGiven = true;
    } else if (name == "openGLRenderMode") {
        v.renderMode = value;
        v.renderModeGiven = true;
    } else if (name == "js-console") {
        v.logJavaScript = true;
    } else if (name == "components-verbose") {
        v.verboseCompTags = value;
        v.verboseCompTagsGiven = true;
    } else if (name == "components-debug") {
        v.debugCompTags = value;
        v.debugCompTagsGiven = true;
    } else if (name == "components-trace") {
        v.traceCompTags = value;
        v.traceCompTagsGiven = true;
    } else if (name == "writeConfig") {
        v.writeConfig = true;
        v.configFileName = value;
    } else if (name == "writeFullConfig") {
        v.writeFullConfig = true;
        if (!value.empty()) v.configFileName = value;
    } else if (name == "setEncodingSpec") {
        v.encodingSpec = value;
        v.encodingSpecGiven = true;
    } else if (name == "OpenGLTestCF") {
        v.openGLTestColorFormat = value;
    } else if (name == "vhProxy") {
        v.vhProxy = value.empty() ? "auto" : value;
    } else {
        m_err << "Ignoring unrecognized '" << name << "' argument." << std::endl;
    }
}

int DummyPocoApp::main(const std::vector<std::string>& args) {
    if (args.empty()) return 0;
    try {
        handleServerURI(args.front());
    } catch (const CommandLineExit& e) {
        // The framework catches what main throws; the exit must reach the start-up.
        m_exitPending = true;
        m_exitCode = e.code();
        m_exitText = e.what();
    }
    return 0;
}

void DummyPocoApp::handleServerURI(const std::string& text) {
    if (m_values.serverURIGiven)
        throw CommandLineExit(CommandLineExit::kRefusedValue,
                              "Aborting.  Only one server URI argument is allowed at a time");
    // The URI reader takes "+5", " 5" or "1,2" for a port and drops what follows an IPv6 host's
    // "]"; every other reader of addresses refuses them. Refused as the reader refuses a port
    // out of range, also in a text without a scheme ("127.0.0.1:+5"), which the client reads as
    // an https address.
    // The refusal names the port, except in a text with an "@": a password typed before a host
    // and holding a "/", "?" or "#" ("https://alice:se/cret@h") ends the authority early, and
    // its first piece becomes the port.
    const std::string afterHost = ServerUriPort::afterHost(text);
    if (!ServerUriPort::isPlain(afterHost)) {
        if (text.find('@') != std::string::npos) throw Poco::URISyntaxException("bad or invalid port number");
        throw Poco::URISyntaxException("bad or invalid port number",
                                       afterHost.substr(afterHost.compare(0, 1, ":") == 0 ? 1 : 0));
    }
    // A text without a scheme is an https address: it is read with "https://" before it, as its
    // port was judged above and as the client reads it later, and stored as written (alone, Poco's
    // reader takes "127.0.0.1" of "127.0.0.1:" for a scheme and refuses it for want of a path).
    if (!ServerUriPort::hasScheme(text)) {
        const Poco::URI address(std::string(ServerUriPort::kDefaultSchemePrefix) + text);
        static_cast<void>(address);
        m_values.serverURI = text;
        m_values.serverURIGiven = true;
        return;
    }
    // A scheme and ":" alone ("localhost:") is a URI with an empty path, which Poco's reader
    // refuses.
    Poco::URI uri;
    if (text.find(':') + 1 == text.size())
        uri.setScheme(text.substr(0, text.size() - 1));
    else
        uri = Poco::URI(text);
    if (uri.getScheme() == "vlm" && uri.getHost().empty() && uri.getPath().compare(0, 2, "//") == 0) {
        // Written out, the path's leading "//" would start an authority: "vlm:////h/" would
        // become an address of the host "h". Refused as the URI parser refuses a malformed URI.
        throw Poco::SyntaxException("A vlm link without a host may not have a path beginning with //");
    }
    if (uri.getScheme() != "vlm") {
        m_values.serverURI = text;
        m_values.serverURIGiven = true;
        return;
    }
    bool secure = true;
    for (const auto& parameter : queryParameters(uri.getRawQuery())) {
        const std::string& name = parameter.first;
        if (name == "secure") {
            const std::string value = asciiLower(parameter.second);
            if (value == "true") {
                secure = true;
            } else if (value == "false") {
                secure = false;
            } else {
                throw CommandLineExit(CommandLineExit::kRefusedValue,
                                      "Aborting.  URI's 'secure' argument must be 'true' or 'false'.");
            }
            continue;
        }
        bool refused = false;
        for (const char* refusedName : kRefusedLinkParameters) refused = refused || name == refusedName;
        if (refused) {
            m_err << "Setting '" << name << "' with the URI is not currently supported.  Ignoring."
                  << std::endl;
            continue;
        }
        handleOption(name, parameter.second);
    }
    uri.setScheme(secure ? "https" : "http");
    uri.setRawQuery(std::string());
    std::string result = uri.toString();
    if (result == "http:" || result == "https:") result += "//";
    m_values.serverURI = result;
    m_values.serverURIGiven = true;
}

void DummyPocoApp::printHelp(std::ostream& out) {
    const std::string command = config().getString("application.baseName", "");
    out << helpHeadline(command) << "\n\n";
    Poco::Util::HelpFormatter formatter(options());
    formatter.setCommand(command);
    formatter.setUsage(kUsage);
    formatter.setWidth(kHelpWidth);
    formatter.setUnixStyle(true);
    formatter.format(out);
    out.flush();
}

}  // namespace wek
