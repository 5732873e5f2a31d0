// ConfiguredCredentials.h
//
// Where the user name and password of the configuration files belong: the server address that
// the same configuration names ("Client.ConnectUrl" as the files give it, before a server URI of
// the command line replaces it) and the user name stored with the password. The start-up records
// both once the files are loaded; the shell decides from them which credentials a session starts
// with (a server URI of the command line, a `vlm` link among them, may name any server).
//
// Written on the start-up thread before other threads run; read afterwards. Holds no password;
// the address may carry user information and is never logged as it is.

#ifndef WEK_CONFIGUREDCREDENTIALS_H
#define WEK_CONFIGUREDCREDENTIALS_H

#include <string>

namespace wek {

struct ConfiguredCredentials {
    // The configured server address as written in the files; empty when they name none.
    std::string serverAddress;
    // The user name of the files.
    std::string user;
};

// The values of this process's configuration files.
extern ConfiguredCredentials g_configuredCredentials;

}  // namespace wek

#endif  // WEK_CONFIGUREDCREDENTIALS_H
