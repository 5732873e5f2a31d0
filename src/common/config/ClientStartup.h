// ClientStartup.h
//
// The configuration part of the client's start-up: the application's layered configuration,
// the resource configuration file "velmora-client.xml" in the resource directory, the
// application properties, the client's configuration object, the user's configuration file
// (created when missing) and the logger started from them.
//
// Meant for the start-up thread, before other threads run.

#ifndef WEK_CLIENTSTARTUP_H
#define WEK_CLIENTSTARTUP_H

#include <string>

#include "Poco/AutoPtr.h"
#include "Poco/Util/LayeredConfiguration.h"

namespace wek {

class ClientStartup {
public:
    ClientStartup() = delete;

    // The name of the resource configuration file in WekBaseRunConfig::configPath().
    static const char* const RESOURCE_FILE_NAME;
    // Priority of the writable layer of the application's own values: searched before the files.
    static constexpr int APPLICATION_PRIORITY = -100;
    // Priority of the process's system properties ("system.env.HOME", ...): searched last.
    static constexpr int SYSTEM_PRIORITY = 100;

    // A new layered configuration with a writable application layer and the system properties.
    static Poco::AutoPtr<Poco::Util::LayeredConfiguration> createConfiguration();
    // Adds the file as the next configuration-file layer when it is a regular file and parses;
    // records it as loaded (true). A file that does not parse is logged as an error and, like a
    // missing file when `recordMissing` is set, recorded as not found (false). Never throws.
    static bool loadConfigFile(Poco::Util::LayeredConfiguration& configuration, const std::string& path,
                               bool recordMissing);
    // Loads the resource file; when loaded, sets WekBaseConfig::s_bConfigurationLoaded. A
    // missing file is not recorded. Whether it was loaded.
    static bool loadResourceFile(Poco::Util::LayeredConfiguration& configuration);
    // Sets "application.dir" to the program directory and "application.name" and
    // "application.baseName" to the product name.
    static void setApplicationProperties(Poco::Util::LayeredConfiguration& configuration,
                                         const std::string& productName);
    // Registers "Client.User.ConfigFile" and loads the user's configuration file, recording it
    // as loaded or not found. A configured name (a leading "~" is the home directory) whose file
    // is missing is created first, with its directories, holding the defaults and the values of
    // the files ("Creating initial config file '<path>'"); `created` tells whether this call
    // created it. An empty name looks for "velmora-client.xml" in the home directory and
    // creates nothing. Returns the path. Needs the configuration object (ClientConfigInterface).
    static std::string loadUserFile(Poco::Util::LayeredConfiguration& configuration, bool& created);
    // The start-up in order: the application's configuration (kept for the life of the
    // process), the resource file, the application properties, the configuration object and the
    // run-time settings, the user's file, the logger (which logs the run paths), the summary of
    // the configuration files, and a second write of a user file created now (again without any
    // value given only on the command line). False when no log file could be opened. Once per
    // process.
    static bool run(const std::string& startMessage, const std::string& productName);
};

}  // namespace wek

#endif  // WEK_CLIENTSTARTUP_H
