// NativeClientStartup.h
//
// The one start-up of the process (NativeClient::initializeInstance runs it): the command line,
// the resource and user configuration files with the command-line values over them, the
// logger, the working directory, USB forwarding, the decoders and the supported encodings, a
// configuration write when asked, TLS and the check of the configured address.
//
// Order of precedence for one key: default < resource file < user file < command line. A user
// file created at this start is written again without the values given only on the command line.
//
// Runs once on the main thread before any other thread of the program. Nothing it logs shows a
// password.

#ifndef WEK_NATIVECLIENTSTARTUP_H
#define WEK_NATIVECLIENTSTARTUP_H

#include <list>
#include <string>

#include "DecoderDescriptor.h"
#include "Poco/Exception.h"
#include "Poco/Util/LayeredConfiguration.h"
#include "WekVideoStreamSpec.h"

namespace wek {

// The program's configuration root (the command-line application's configuration); null
// before the start-up.
extern Poco::Util::LayeredConfiguration* gConf;

// What the start-up decided: the result for the entry, or that the process must end.
struct StartupOutcome {
    bool ready = false;       // the native client may be used
    bool endProcess = false;  // the process must end now with exitCode
    int exitCode = 0;
};

class NativeClientStartup {
public:
    // Exit codes of the start-up itself.
    static constexpr int kExitDone = 0;  // help, version, configuration written
    static constexpr int kExitBadRenderMode = -1;
    static constexpr int kExitOptionError = -3;
    // The name of the resource configuration file in "<program directory>/../Resources".
    static const char* const kResourceFileName;

    NativeClientStartup() = delete;

    // The start-up; argv[0] is the program path.
    static StartupOutcome run(const std::string& startMessage, const std::string& productName,
                              const std::string& programDirectory, int argc, char** argv);

    // Gives the native client what lies above it: the server proxy as its proxy factory and the
    // stop of USB forwarding as its stop hook. initializeInstance calls it first; tests and
    // benchmarks that hand a page socket over without the start-up call it themselves. Any
    // thread while no hand-over is being handled; calling it again changes nothing.
    static void installServices();

    // Makes the directory the working directory; false with the error line "Can't change
    // current directory to <dir>, err '<reason>'".
    static bool changeToProgramDirectory(const std::string& directory);
    // The distinct stream specs of `rows`, in their order.
    static std::list<WekVideoStreamSpec> distinctStreamSpecs(const std::list<DecoderDescriptor>& rows);
    // Whether the rendering mode is one of "normal", "quads", "off" (letter case counts).
    static bool isValidRenderMode(const std::string& mode);
    // The line standard error shows for an option error (the help text follows it):
    // "Caught exception: '<the option error's text>'", for an unknown option its text after
    // the dashes.
    static std::string optionErrorLine(const Poco::Exception& error);
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTSTARTUP_H
