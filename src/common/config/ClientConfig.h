// ClientConfig.h
//
// The client's configuration object: the registry bound to the application's layered
// configuration, naming the top-level sections of the client's configuration files ("Client"
// and "openSSL"). It is made once at start-up (ClientConfigInterface::initInstance) and lives
// until the process ends.

#ifndef WEK_CLIENTCONFIG_H
#define WEK_CLIENTCONFIG_H

#include "Poco/Util/LayeredConfiguration.h"
#include "WekBaseConfig.h"

namespace wek {

class ClientConfig : public WekBaseConfig {
public:
    // Binds to the application's configuration (not owned; it must outlive the object).
    explicit ClientConfig(Poco::Util::LayeredConfiguration& configuration);

    // "Client" for 0, "openSSL" for 1, null for 2 and every other index.
    const char* getConfTag(int index) override;

    // The top-level sections in file order, ending with a null pointer.
    static const char* const s_confTags[];
};

}  // namespace wek

#endif  // WEK_CLIENTCONFIG_H
