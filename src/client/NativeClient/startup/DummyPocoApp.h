// DummyPocoApp.h
//
// The command line of the client: a Poco application object that defines the options, stores
// what each one gives in a CommandLineValues record and takes the first argument that is not an
// option as the server URI. A "vlm" URI becomes an http or https URL whose query parameters act
// as further options, except those a link may not set (password, certificate checks, log and
// configuration files).
//
//     DummyPocoApp* app = new DummyPocoApp(g_commandLine);   // kept for the life of the process
//     app->runWithArguments(args);                           // args[0]: the program path
//
// A text without a scheme (ServerUriPort::hasScheme) is an https address: it is read with
// "https://" before it and stored as written. A text with a scheme is read as it stands ("localhost:"
// is a URI of the scheme "localhost" with an empty path).
//
// Errors: an option error leaves runWithArguments as Poco::Util::OptionException (a "server"
// option whose URI does not parse as one too, one whose port is not plain digits in range
// (ServerUriPort; the error names the port unless the text holds an "@", where it may be a piece
// of a password), and a "vlm" link without a host whose path begins with "//", which would name
// a host once written out); a positional URI refused so is taken as no URI at all. A second
// server URI, user or password and a bad "secure" value leave it as CommandLineExit. Unrecognised names and
// refused link parameters are reported on the error stream and ignored.
//
// One Poco application object may exist at a time. Start-up thread only. The password is never
// written anywhere.

#ifndef WEK_DUMMYPOCOAPP_H
#define WEK_DUMMYPOCOAPP_H

#include <iosfwd>
#include <string>
#include <vector>

#include "CommandLineValues.h"
#include "Poco/Util/Application.h"

namespace wek {

class DummyPocoApp : public Poco::Util::Application {
public:
    // The help's usage text and width.
    static const char* const kUsage;
    static constexpr int kHelpWidth = 120;

    // Values go to `values`; messages to `err` (both must outlive the object).
    explicit DummyPocoApp(CommandLineValues& values, std::ostream& err);
    explicit DummyPocoApp(CommandLineValues& values);

    // Processes the options of `args` (program path first) and hands the first remaining
    // argument to handleServerURI. Returns main's result. Throws as the header says.
    int runWithArguments(const std::vector<std::string>& args);

    // Stores the URI, see the header; throws CommandLineExit for a second one or a bad "secure"
    // value, Poco::SyntaxException for a text that is no URI or names its port otherwise than
    // plainly (ServerUriPort).
    void handleServerURI(const std::string& text);

    // The help: "<command> (x64), version <version>-<build>", an empty line, the usage and the
    // options, written to `out`. The command is "application.baseName".
    void printHelp(std::ostream& out);

    bool helpRequested() const { return m_helpRequested; }
    bool versionRequested() const { return m_versionRequested; }
    bool versionExtRequested() const { return m_versionExtRequested; }

protected:
    void initialize(Poco::Util::Application& self) override;
    void uninitialize() override;
    void defineOptions(Poco::Util::OptionSet& options) override;
    void handleOption(const std::string& name, const std::string& value) override;
    int main(const std::vector<std::string>& args) override;

private:
    void storeOnce(const char* what, std::string& target, bool& given, const std::string& value);

    CommandLineValues& m_values;
    std::ostream& m_err;
    bool m_helpRequested;
    bool m_versionRequested;
    bool m_versionExtRequested;
    // A CommandLineExit thrown inside main, which the framework would otherwise swallow.
    bool m_exitPending;
    int m_exitCode;
    std::string m_exitText;
};

}  // namespace wek

#endif  // WEK_DUMMYPOCOAPP_H
