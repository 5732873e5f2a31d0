// WekBaseRunConfig.h
//
// Where things live and how the process runs: the configuration (resource), program, run and log
// directories, the program's names from the application configuration, daemon mode and working
// directory, the host name, and the expansion, normalisation and contraction of the paths that
// settings hold. Static operations only; the class has no instances.
//
// The directories are fixed on first use and never change; each ends with "/". Operations that
// read the application configuration need the registry object (WekBaseConfig::m_baseConfig).

#ifndef WEK_WEKBASERUNCONFIG_H
#define WEK_WEKBASERUNCONFIG_H

#include <string>

namespace wek {

class WekBaseRunConfig {
public:
    WekBaseRunConfig() = delete;

    // The configuration (resource) directory: "Resources" beside the program directory.
    static std::string configPath();
    // The directory of the running program.
    static std::string binPath();
    // The run directory: the program directory.
    static std::string runPath();
    // The per-user log directory (it may not exist yet).
    static std::string logPath();

    // "application.name" of the application configuration. Throws Poco::NotFoundException when
    // the key is absent or no registry object exists.
    static std::string progName();
    // "application.baseName"; throws like progName.
    static std::string baseName();
    // False: the client is never started by a service manager.
    static bool startedByService() { return false; }
    // True.
    static bool runDirOperational() { return true; }
    // "": the process owner is not tracked.
    static std::string getProcessOwner() { return std::string(); }
    // The boolean "application.runAsDaemon", false when absent, unreadable or without registry.
    static bool runInServiceMode();

    // In daemon mode makes "application.dir" the working directory; a failure is reported on
    // standard error only ("ERROR: Can't change directory to '<dir>'.  '<reason>'"). Throws
    // Poco::NotFoundException when daemon mode is on and "application.dir" is absent.
    static void setRuntimeConfig();
    // Makes the program directory the working directory, ignoring a failure.
    static void finalizeSetup();
    // Logs "Started without configuration file" (information) when none was loaded, then the
    // configuration, program, run and log directories and the working directory (trace).
    static void logSettings();

    // The path as Poco's Path parses and prints it (Unix style): repeated "/" and "." segments
    // vanish, ".." removes the segment before it, a trailing "/" stays. Never throws.
    static std::string cleanPath(const std::string& path);
    // Replaces each "${name}" by the value getProgEnvVar gives, from left to right. Each
    // reference is expanded once: a substituted value is never scanned again, so a value that
    // refers to itself cannot make the expansion run for ever. The text stays as it is from the
    // first reference whose name is unknown (logged "Variable <name> not found in environment")
    // or that is malformed (a "{" without "$" before it, no "}", an empty name). Never throws.
    static std::string expandEnvironmentString(const std::string& text);
    // Writes a path that begins with the working directory as "./<rest>", and one that begins
    // with the working directory's parent as "../<rest>"; other paths come back unchanged. A
    // working directory of "/" (or one directly below it, which has no usable parent) contracts
    // nothing, so absolute paths stay absolute.
    static std::string contractByEnvironmentSetting(const std::string& path);
    // The machine's short host name (up to the first "."), cached after the first success;
    // the full name from gethostname when the resolver fails; "" when both fail. Thread-safe.
    static std::string hostName();
};

}  // namespace wek

#endif  // WEK_WEKBASERUNCONFIG_H
