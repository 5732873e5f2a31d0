// ClientConfigInterface.h
//
// The operations through which the client's start-up creates its configuration object, reaches
// it and has the user's configuration file written.

#ifndef WEK_CLIENTCONFIGINTERFACE_H
#define WEK_CLIENTCONFIGINTERFACE_H

#include <string>

#include "ClientConfig.h"
#include "Poco/Util/LayeredConfiguration.h"

namespace wek {

// The client's configuration object as handed out by ClientConfigInterface; null before
// initInstance.
extern ClientConfig* g_clientWekConfig;

class ClientConfigInterface {
public:
    // Makes the configuration object over `configuration` when WekBaseConfig::m_baseConfig is
    // null and stores it there; a later call returns that object and ignores its argument.
    // Call right after the resource configuration file has been loaded, on the start-up thread.
    static ClientConfig* initInstance(Poco::Util::LayeredConfiguration& configuration);
    // g_clientWekConfig (null before initInstance).
    static ClientConfig* getWekBaseConfig();
    // Every later write includes every setting.
    static void setWriteFullConfig();
    // Writes the configuration file `fileName` in changed mode, with `backup` first copying the
    // existing file (a failed copy leaves the file as it is). `fileValuesOnly` leaves out values
    // given on the command line: for a user file created at this start. Failures are logged.
    // Needs initInstance first; without the object nothing is written.
    static void writeConfigFile(const std::string& fileName, bool backup, bool fileValuesOnly = false);
};

}  // namespace wek

#endif  // WEK_CLIENTCONFIGINTERFACE_H
