// StartingCredentials.cpp

#include "StartingCredentials.h"

#include <QString>
#include <QUrl>

#include "ClientSessionState.h"

namespace {

// Whether two address texts, each completed as the configured address is (scheme, port), have
// one origin; false when either is empty or not valid.
bool sameOrigin(const std::string& a, const std::string& b) {
    QUrl first;
    QUrl second;
    QString error;
    return !a.empty() && !b.empty() && setValidatedURL(QString::fromStdString(a), first, error) &&
           setValidatedURL(QString::fromStdString(b), second, error) && isSameOrigin(first, second);
}

}  // namespace

StartingCredentials StartingCredentials::decide(const wek::CommandLineValues& commandLine,
                                                const wek::ConfiguredCredentials& configured,
                                                const std::string& user, const std::string& password) {
    // The server this run was started for: the command line's, else the one the files name.
    const std::string named = commandLine.serverURIGiven ? commandLine.serverURI : configured.serverAddress;
    const bool storedBelong = sameOrigin(named, configured.serverAddress);
    const bool storedUser = !commandLine.userGiven || commandLine.user == configured.user;
    StartingCredentials result;
    result.originNamed = !named.empty();
    QString error;
    if (result.originNamed) setValidatedURL(QString::fromStdString(named), result.origin, error);
    if (commandLine.userGiven || storedBelong) result.user = user;
    if (commandLine.passwordGiven || (storedBelong && storedUser)) result.password = password;
    return result;
}
