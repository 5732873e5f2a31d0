// NativeClientStartup.cpp

#include "NativeClientStartup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "ClientConfigInterface.h"
#include "ClientConfigKeys.h"
#include "ClientGlobalSettings.h"
#include "ClientStartup.h"
#include "CommandLineExit.h"
#include "CommandLineValues.h"
#include "CommandLineVersion.h"
#include "ConfiguredCredentials.h"
#include "DummyPocoApp.h"
#include "NativeClient.h"
#include "NativeClientAddressProbe.h"
#include "NativeClientServerProxy.h"
#include "NativeClientVHSupport.h"
#include "Poco/Path.h"
#include "Poco/Util/OptionException.h"
#include "ShellProbeInterface.h"
#include "StreamDecoder.h"
#include "TunnelWebSocketURI.h"
#include "VHProxyControl.h"
#include "VHSettings.h"
#include "VHSupport.h"
#include "WekBaseConfig.h"
#include "WekBaseRunConfig.h"
#include "WekCompToken.h"
#include "WekFileUtils.h"
#include "WekLogger.h"
#include "WekLoggerConfig.h"
#include "WekOSCmd.h"
#include "WekSSLSupport.h"
#include "WekVersion.h"

namespace wek {

// Turns the process arguments and the configuration files into a running client's settings. The
// command line is parsed first but only stored in g_commandLine; the files are then loaded into
// the parser's own Poco configuration, the settings are registered, and the stored values are laid
// over them in two groups, before and after the logger exists. Logger, working directory, USB
// forwarding, decoders and TLS follow, and the check of the configured address comes last. Each
// step may end the sequence with a StartupOutcome, which initializeInstance turns into a process
// exit or a bool. The order matters, since later steps read what earlier ones stored.
Poco::Util::LayeredConfiguration* gConf = nullptr;

const char* const NativeClientStartup::kResourceFileName = "velmora-client.xml";

namespace {

// The command-line application; kept for the life of the process.
DummyPocoApp* s_commandLineApp = nullptr;

// Makes initializeInstance leave the process with `code`. Failures that should only make it return
// false use a plain StartupOutcome instead.
StartupOutcome endWith(int code) {
    StartupOutcome outcome;
    outcome.endProcess = true;
    outcome.exitCode = code;
    return outcome;
}

// Settings are assigned as text through setString, so a bool from the command line has to be
// spelled out first.
const char* boolText(bool value) {
    return value ? "true" : "false";
}

// Writes only the options that were given, so an omitted one leaves the value of the files in
// place. It overwrites s_confConnectURL and s_username, which is why run copies both into
// g_configuredCredentials before calling it.
void applyFirstGroup(const CommandLineValues& cl) {
    if (cl.logLevelGiven) WekLoggerConfig::setLogLevel(cl.logLevel, true);
    if (cl.serverURIGiven) s_confConnectURL.setString(cl.serverURI);
    if (cl.userGiven) s_username.setString(cl.user);
    if (cl.passwordGiven) s_password.setString(cl.password);
    // The three feature masks are assigned on every start, with or without an option. A list from
    // the command line replaces the configured list and is not merged with it: configured "A" and
    // option "B" give the codes of "B" alone.
    WekLogger::m_featureVerbose =
        WekCompToken::lookupCodes(cl.verboseCompTagsGiven ? cl.verboseCompTags : s_wekCompVerboseTags.get());
    WekLogger::m_featureDebug =
        WekCompToken::lookupCodes(cl.debugCompTagsGiven ? cl.debugCompTags : s_wekCompDebugTags.get());
    WekLogger::m_featureTrace =
        WekCompToken::lookupCodes(cl.traceCompTagsGiven ? cl.traceCompTags : s_wekCompTraceTags.get());
    // The option carries no value, so it can switch kiosk mode on but not override a configured
    // "true" with false.
    if (cl.kioskGiven) s_kioskMode.setString("true");
    if (cl.persistentStorageGiven) g_persistentStorage.setString(boolText(cl.persistentStorage));
    if (cl.encodingSpecGiven) s_defaultEncodingSpec.setString(cl.encodingSpec);
    if (cl.profileGiven) s_h264ProfilSelected.setString(cl.profile);
}

// False when the rendering mode is not valid.
bool applySecondGroup(const CommandLineValues& cl) {
    if (cl.ignoreSSLErrorGiven) s_ignoreCertificateError.setString(boolText(cl.ignoreSSLError));
    // Tests the merged setting and not the option, so the warning also appears when a
    // configuration file asks for it.
    if (s_ignoreCertificateError.get())
        WEK_LOG(WEK_LOG_WARNING,
                "Warning: Client is ignoring SSL Certificate errors.  The connection may be insecure.");
    if (cl.nativeDecodingGiven) {
        g_useNativeClientDecoder.setString(boolText(cl.nativeDecoding));
        if (!cl.nativeDecoding) WEK_LOG(WEK_LOG_WARNING, "Disabling native decoding on command line");
    }
    if (cl.hwColorConversionGiven) {
        g_hwColorConversion.setString(boolText(cl.hwColorConversion));
        if (!cl.hwColorConversion)
            WEK_LOG(WEK_LOG_WARNING, "Disabling hardware color conversion on command line");
    }
    if (cl.parallelDecodingGiven) {
        s_parallelDecoding.setString(boolText(cl.parallelDecoding));
        if (!cl.parallelDecoding)
            WEK_LOG(WEK_LOG_WARNING, "Disabling parallel color conversion on command line");
    }
    if (cl.doubleBufferingGiven) {
        s_useDoubleBuffering.setString(boolText(cl.doubleBuffering));
        if (cl.doubleBuffering)
            WEK_LOG(WEK_LOG_INFORMATION, "Using double buffering (defined by command line)");
        else
            WEK_LOG(WEK_LOG_DEBUG, "Using single buffering (defined by command line)");
    }
    if (cl.renderModeGiven) {
        // Checked before the setting is written, so a refused mode is not stored; the options
        // handled above have already been applied by then. Only a mode from the command line is
        // checked here, not one from the files.
        if (!NativeClientStartup::isValidRenderMode(cl.renderMode)) {
            WEK_LOG(WEK_LOG_CRITICAL, "Invalid value for OpenGL rendering: '"
                                          << cl.renderMode << "', please use 'normal','quads', 'off'");
            return false;
        }
        // Compares with the old value, so it has to come before setString. With "normal"
        // configured, the option "off" logs that rendering is turned off, while the option
        // "normal" logs nothing.
        if (g_openGLRenderMode.get() != cl.renderMode) {
            if (cl.renderMode == "off")
                WEK_LOG(WEK_LOG_NOTICE, "Turning OpenGL rendering off");
            else
                WEK_LOG(WEK_LOG_NOTICE, "Setting OpenGL rendering mode to '" << cl.renderMode << "'");
        }
        g_openGLRenderMode.setString(cl.renderMode);
    }
    return true;
}

// Forwarding is optional: neither a disabled integration nor a library mismatch stops the
// start-up. The enabled flag is read only after init has run, and a mismatch is recorded with
// NativeClient::setError while the remaining steps go on.
void setUpUSB(const std::string& applicationDir) {
    NativeClientVHSupport::init(applicationDir);
    if (!g_bVirtualHereCurrentlyEnabled) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "VirtualHere USB integration not enabled");
        return;
    }
    s_usbIgnoreLibVersionMismatch.ensureRegistered();
    if (VHSupport::libIsCompatible(VHSupport::getLibraryVersion())) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_VH, "VirtualHere USB integration enabled");
        NativeClientVHSupport::start();
        startVHProxy();
    } else {
        WEK_LOG_COMP(WEK_LOG_WARNING, WEK_COMP_VH, "Library mismatch: Disabling VirtualHere integration");
        NativeClient::setError(NativeClient::ERROR_USB_MODULE_VERSION);
    }
}

}  // namespace

// Changes the directory of the whole process, so relative paths used afterwards resolve against
// `directory`. On failure run gives up without ending the process.
bool NativeClientStartup::changeToProgramDirectory(const std::string& directory) {
    if (::chdir(directory.c_str()) == 0) return true;
    // Saved at once, because building and writing the log line may itself change errno.
    const int error = errno;
    WEK_LOG(WEK_LOG_ERROR,
            "Can't change current directory to " << directory << ", err '" << std::strerror(error) << "'");
    return false;
}

// Keeps the first occurrence of each spec and the order of the rows: A, B, A gives A, B. An empty
// list gives an empty list. The search is linear and needs only operator== of the spec.
std::list<WekVideoStreamSpec> NativeClientStartup::distinctStreamSpecs(
    const std::list<DecoderDescriptor>& rows) {
    std::list<WekVideoStreamSpec> specs;
    for (const DecoderDescriptor& row : rows) {
        bool known = false;
        for (const WekVideoStreamSpec& spec : specs) known = known || spec == row.streamSpec;
        if (!known) specs.push_back(row.streamSpec);
    }
    return specs;
}

// The comparison is exact: "Quads" and an empty text are refused.
bool NativeClientStartup::isValidRenderMode(const std::string& mode) {
    return mode == "normal" || mode == "quads" || mode == "off";
}

// An exception without a message falls back to displayText, so the line still shows the
// exception's name.
std::string NativeClientStartup::optionErrorLine(const Poco::Exception& error) {
    // The option error's own text: for an unknown option the argument after its dashes.
    return "Caught exception: '" + (error.message().empty() ? error.displayText() : error.message()) + "'";
}

// Call it at most once per process: it creates the Poco application object, of which only one may
// exist, and keeps it for good because gConf points into it.
StartupOutcome NativeClientStartup::run(const std::string& startMessage, const std::string& productName,
                                        const std::string& programDirectory, int argc, char** argv) {
    CommandLineValues& cl = g_commandLine;
    // 1. The command line.
    s_commandLineApp = new DummyPocoApp(cl);
    std::vector<std::string> args;
    // A std::string must not be built from a null pointer, so a null entry becomes an empty
    // argument and the positions stay the same.
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    try {
        s_commandLineApp->runWithArguments(args);
    } catch (const CommandLineExit& e) {
        std::cerr << e.what() << std::endl;
        return endWith(e.code());
    } catch (const Poco::Exception& e) {
        // Option errors, and a "server" option whose text is no URI.
        std::cerr << optionErrorLine(e) << std::endl;
        // application.baseName has not been set to productName yet, so this help names the command
        // as Poco derived it from the program path.
        s_commandLineApp->printHelp(std::cout);
        return endWith(kExitOptionError);
    }

    // 2.-4. Resource file, application properties, configuration object.
    Poco::Util::LayeredConfiguration& configuration = s_commandLineApp->config();
    // The trailing slash makes Poco read the last part as a directory, so toString ends with a
    // separator and the file name can simply be appended: "/opt/x/bin" leads to
    // "/opt/x/Resources/". A relative path is made absolute here, before step 10 changes the
    // working directory.
    Poco::Path resourceDir(programDirectory + "/../Resources/");
    resourceDir.makeAbsolute();
    const std::string resourceFile = resourceDir.absolute().toString() + kResourceFileName;
    // A resource file that is not loaded does not stop the start-up; the flag just stays as it
    // was.
    if (ClientStartup::loadConfigFile(configuration, Poco::Path(resourceFile).absolute().toString(), false))
        WekBaseConfig::s_bConfigurationLoaded = true;
    // These replace what Poco worked out while parsing. printHelp reads application.baseName from
    // here on, and setUpUSB is given application.dir.
    configuration.setString("application.dir", programDirectory);
    configuration.setString("application.baseName", productName);
    configuration.setString("application.name", productName);
    gConf = &configuration;
    ClientConfigInterface::initInstance(configuration);
    WekBaseRunConfig::setRuntimeConfig();

    // 5. The user file (created at a first start).
    bool userFileCreated = false;
    const std::string userFile = ClientStartup::loadUserFile(configuration, userFileCreated);
    // A file name given with a write option wins over the new user file. Once the name is filled
    // in here, step 16 has no need to work one out.
    if (userFileCreated && cl.configFileName.empty()) cl.configFileName = userFile;

    // 6.-7. Settings known before the command line is applied.
    s_h264ProfilSelected.ensureRegistered();
    s_parallelDecoding.ensureRegistered();
    s_useDoubleBuffering.ensureRegistered();
    s_confConnectURL.ensureRegistered();
    s_username.ensureRegistered();
    s_password.ensureRegistered();
    s_brokerUsername.ensureRegistered();
    s_brokerPassword.ensureRegistered();
    s_kioskMode.ensureRegistered();
    g_persistentStorage.ensureRegistered();
    s_defaultEncodingSpec.ensureRegistered();
    s_ignoreCertificateError.ensureRegistered();
    s_vertexShaderYUV420p.ensureRegistered();
    s_fragmentShaderYUV420p.ensureRegistered();
    s_vertexShaderNV12.ensureRegistered();
    s_fragmentShaderNV12.ensureRegistered();
    tunnelInitializeConfig();
    g_useNativeClientDecoder.ensureRegistered();
    g_hwColorConversion.ensureRegistered();
    g_openGLRenderMode.ensureRegistered();

    // 8. First group of command-line values; help and version end here. What the files name as
    // the server and its user is kept first: the stored password belongs to them alone.
    g_configuredCredentials.serverAddress = s_confConnectURL.get();
    g_configuredCredentials.user = s_username.get();
    applyFirstGroup(cl);
    s_runOpenGLColorFormat = cl.openGLTestColorFormat;
    // The requests are tested in this order, so help wins when a version is asked for as well. All
    // three end before the logger is initialised and the working directory changes.
    if (s_commandLineApp->helpRequested()) {
        s_commandLineApp->printHelp(std::cout);
        return endWith(kExitDone);
    }
    if (s_commandLineApp->versionRequested()) {
        std::cout << fullVersion() << std::endl;
        return endWith(kExitDone);
    }
    if (s_commandLineApp->versionExtRequested()) {
        std::cout << extendedVersionText() << std::flush;
        return endWith(kExitDone);
    }

    // 9.-10. Logger and working directory.
    StartupOutcome notReady;
    // The logger comes before the directory change, which logs its own failure.
    if (!WekLoggerConfig::initInstance(startMessage, false, cl.logFile)) return notReady;
    gAppPath = programDirectory;
    if (!changeToProgramDirectory(programDirectory)) return notReady;

    // 11.-12. USB forwarding; the summary of the configuration files.
    setUpUSB(configuration.getString("application.dir", programDirectory));
    WekBaseConfig::logConfigFiles();

    // 13. Second group of command-line values.
    if (!applySecondGroup(cl)) return endWith(kExitBadRenderMode);

    // 14.-15. Decoders and the supported encodings.
    if (!StreamDecoder::registerAllDecoders() && g_useNativeClientDecoder.get()) {
        // Having no decoder is fatal only while native decoding is on. The setting is read after
        // the second group, so "nativeDecodingEnabled" given as false lets the start-up continue;
        // registration is attempted either way.
        WEK_LOG(WEK_LOG_DEBUG, "NativeClient: Can't register a single decoder, giving up");
        return notReady;
    }
    // The rows are already distinct among themselves; the inner search guards against specs that
    // g_SupportedEncodings holds already. With A present, rows A, B, B add only B.
    for (const WekVideoStreamSpec& spec : distinctStreamSpecs(g_AvailableEncoders)) {
        bool known = false;
        for (const WekVideoStreamSpec& have : g_SupportedEncodings) known = known || have == spec;
        if (!known) g_SupportedEncodings.push_back(spec);
    }

    // 16. Configuration write.
    const bool writeAsked = cl.writeConfig || cl.writeFullConfig;
    // Two cases share this block: a write asked for by option ends the process afterwards, while a
    // first start writes its new file and goes on.
    if (writeAsked || userFileCreated) {
        WEK_LOG(WEK_LOG_DEBUG, "Writing config file");
        if (cl.writeFullConfig) ClientConfigInterface::setWriteFullConfig();
        if (cl.configFileName.empty()) {
            // Reached only when neither an option nor a newly created user file supplied a name.
            // The configured file name comes next, and the default user file is the last resort.
            const std::string name = s_clientConfigFile.get();
            cl.configFileName = name.empty()
                                    ? WekBaseConfig::getUserConfigFileName(configuration, std::string())
                                    : resolveHomePath(name);
        }
        createUserDirectories(userFile, Poco::Path::home());
        WEK_LOG(WEK_LOG_DEBUG, "Defaulting config file name '" << cl.configFileName << "'");
        if (writeAsked) {
            ClientConfigInterface::writeConfigFile(cl.configFileName, true);
            return endWith(kExitDone);
        }
        // Values given only on this command line (a password, kiosk mode, ignored certificate
        // errors) must not stay for every later run.
        ClientConfigInterface::writeConfigFile(cl.configFileName, false, true);
    }

    // 17.-20. Environment, TLS, state lines.
    logDevEnv();
    // TLS is set up before the address probe, whose download may go to an https address.
    initializeSSLSupport(ClientConfigInterface::getWekBaseConfig());
    WEK_LOG(WEK_LOG_DEBUG, "NativeClient: Initialized");
    if (s_kioskMode.get()) WEK_LOG(WEK_LOG_NOTICE, "Running in kiosk mode");
    // Read after the first group, so a server URI of the command line has already replaced the
    // configured one. When it is empty the probe checks nothing and only resets the session.
    const std::string connectURL = s_confConnectURL.get();
    if (connectURL.empty())
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET,
                     "No URL defined, using connect dialog.  Please specify server URL or broker URL.");

    // 21.-22. The configured address.
    NativeClientAddressProbe::run(connectURL, getShellProbe());
    // The probe returns no result, so the client is ready even if the address failed; the user
    // then finds the reason on the connect page.
    StartupOutcome ready;
    ready.ready = true;
    return ready;
}

// Declared with the native client; defined here, beside the start-up that sets up what they reach.
Poco::Util::LayeredConfiguration* NativeClient::config() {
    // Null until run has loaded the resource file; afterwards valid for the life of the process,
    // as the owning application object is not deleted.
    return gConf;
}

void initializeCurrentSession() {
    getShellProbe().resetCurrentSession();
}

// Called before run, so the factory and the stop hook are in place before any step that might need
// them. The factory returns a newly allocated proxy and keeps no pointer to it. The hook is
// installed whether or not USB forwarding is started later.
void NativeClientStartup::installServices() {
    NativeClient::setServerProxyFactory([](const std::string& host) {
        return static_cast<NativeClientServerProxyInterface*>(new NativeClientServerProxy(host));
    });
    NativeClient::setStopHook([] { NativeClientVHSupport::stop(); });
}

// Returns true only for a completed start-up. False means that a step failed without asking for
// the process to end, which leaves the decision to the caller.
bool NativeClient::initializeInstance(std::string startMessage, std::string productName,
                                      std::string programDirectory, int argc, char** argv) {
    NativeClientStartup::installServices();
    const StartupOutcome outcome =
        NativeClientStartup::run(startMessage, productName, programDirectory, argc, argv);
    if (outcome.endProcess) {
        std::cout.flush();
        std::cerr.flush();
        // Does not return. Static objects are destroyed, but the locals of this and the calling
        // functions are not.
        std::exit(outcome.exitCode);
    }
    return outcome.ready;
}

}  // namespace wek
