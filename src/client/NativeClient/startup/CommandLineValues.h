// CommandLineValues.h
//
// What the command line (options and the server URI with its query) collected, process-wide.
// The command-line application object fills it while it processes the arguments; the start-up
// applies the values to the settings after the configuration files are loaded. A value's
// `...Given` flag tells whether the command line set it.
//
// Written on the start-up thread only, before other threads run; read afterwards. The password
// is never logged.

#ifndef WEK_COMMANDLINEVALUES_H
#define WEK_COMMANDLINEVALUES_H

#include <string>

namespace wek {

struct CommandLineValues {
    std::string logLevel = "information";
    bool logLevelGiven = false;
    std::string logFile;  // empty: none
    std::string serverURI;
    bool serverURIGiven = false;
    std::string user;
    bool userGiven = false;
    std::string password;
    bool passwordGiven = false;
    bool kiosk = false;
    bool kioskGiven = false;
    bool persistentStorage = true;
    bool persistentStorageGiven = false;
    std::string encodingSpec = "0,0,8";
    bool encodingSpecGiven = false;
    std::string profile = "BASE";
    bool profileGiven = false;
    std::string renderMode = "normal";
    bool renderModeGiven = false;
    bool ignoreSSLError = false;
    bool ignoreSSLErrorGiven = false;
    bool nativeDecoding = true;
    bool nativeDecodingGiven = false;
    bool hwColorConversion = true;
    bool hwColorConversionGiven = false;
    bool parallelDecoding = true;
    bool parallelDecodingGiven = false;
    bool doubleBuffering = true;
    bool doubleBufferingGiven = false;
    std::string verboseCompTags;
    bool verboseCompTagsGiven = false;
    std::string debugCompTags;
    bool debugCompTagsGiven = false;
    std::string traceCompTags;
    bool traceCompTagsGiven = false;
    bool writeConfig = false;
    bool writeFullConfig = false;
    // The file a configuration write goes to; the start-up fills it when still empty.
    std::string configFileName;
    // The shell's OpenGL self-test and its colour format; logging of the page's console.
    bool runOpenGLTest = false;
    std::string openGLTestColorFormat = "0";
    bool logJavaScript = false;
    // The USB proxy choice of a link ("auto" for an empty value); kept, not used.
    std::string vhProxy;
};

// The values of this process's command line.
extern CommandLineValues g_commandLine;

}  // namespace wek

#endif  // WEK_COMMANDLINEVALUES_H
