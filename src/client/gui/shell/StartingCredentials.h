// StartingCredentials.h
//
// The user name and password a session of the configured server starts with. The stored ones
// (those of the configuration files) belong to the origin (scheme, host, port) of the server
// address that the same files name; a server URI of the command line, a `vlm` link among them,
// may name any server:
//
// - a command-line server of another origin, and any server when the files name no valid
//   address, starts without the stored user name and password: its page asks the user (so does
//   the page of an address picked in the connect dialog, which fills in only what belongs to the
//   origin below);
// - a user name given on the command line (an option or a link's query) that is not the stored
//   one takes no stored password;
// - a user name and password given on the command line itself belong to its server.
//
// No state; logs only the defaulting line of a scheme-less address (setValidatedURL). Any thread
// that may use QUrl.

#ifndef WEK_STARTINGCREDENTIALS_H
#define WEK_STARTINGCREDENTIALS_H

#include <QUrl>
#include <string>

#include "CommandLineValues.h"
#include "ConfiguredCredentials.h"

struct StartingCredentials {
    std::string user;
    std::string password;
    // Whether a server address was named at all (on the command line or in the files), and the
    // origin the credentials above belong to: that address validated as every server address is
    // (the command line's when it named one, else the files'); empty when it is not valid, so
    // that they belong nowhere. With no address named, only what the command line gave itself is
    // left, for the server the user picks.
    bool originNamed = false;
    QUrl origin;

    // From what the command line gave (`commandLine`), what the files named (`configured`) and
    // the settings' values `user` and `password` (the command line's, where it gave them; else
    // the files').
    static StartingCredentials decide(const wek::CommandLineValues& commandLine,
                                      const wek::ConfiguredCredentials& configured, const std::string& user,
                                      const std::string& password);
};

#endif  // WEK_STARTINGCREDENTIALS_H
