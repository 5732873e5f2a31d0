// NativeClientAddressProbe.cpp

#include "NativeClientAddressProbe.h"

#include "Poco/Exception.h"
#include "Poco/URI.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

// Logs `logged` at error level (with the component NET unless `componentLine` is false) and hands
// `shown` to the connect page as its first error text.
void reportFailure(ShellProbeInterface& shell, const std::string& logged, const std::string& shown,
                   bool componentLine) {
    if (componentLine)
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_NET, logged);
    else
        WEK_LOG(WEK_LOG_ERROR, logged);
    shell.setInitialErrorMessage(shown);
}

// The URL as the connect page shows it to the user: as given, without its user information (a
// password there would be on the screen).
std::string shownURL(const std::string& url) {
    try {
        Poco::URI uri(url);
        if (uri.getUserInfo().empty()) return url;
        uri.setUserInfo(std::string());
        return uri.toString();
    } catch (const Poco::Exception&) {
        return url;
    }
}

}  // namespace

void NativeClientAddressProbe::run(const std::string& url, ShellProbeInterface& shell) {
    if (!url.empty()) {
        // Every line shows the address only as the shell's log form gives it.
        const std::string logged = shell.cleanedURLString(url);
        const std::string shown = shownURL(url);
        std::string page;
        if (!shell.urlAccessible(url, page)) {
            reportFailure(shell, "Can't access server, URL '" + logged + "'",
                          "Can't access server, URL '" + shown + "'", true);
        } else if (shell.isServerURL(url, page)) {
            std::string error;
            if (shell.setConfiguredServerURL(url, error))
                WEK_LOG_COMP(WEK_LOG_NOTICE, WEK_COMP_NET,
                             "Using URL '" << logged << "' to connect to remote server");
            else
                reportFailure(shell, "Malformed server URL '" + logged + "'.  Error: " + error,
                              "Malformed server URL '" + shown + "'.  Error: " + error, true);
        } else {
            std::string answer;
            if (shell.isBrokerURL(url, answer)) {
                if (shell.setBrokerURL(url))
                    WEK_LOG_COMP(WEK_LOG_NOTICE, WEK_COMP_NET,
                                 "Using connection broker, URL '" << logged << "'");
                else
                    reportFailure(shell, "Malformed broker URL '" + logged + "'",
                                  "Malformed broker URL '" + shown + "'", true);
            } else {
                reportFailure(shell, "URL '" + logged + "' can't be reached.",
                              "URL '" + shown + "' can't be reached.", false);
            }
        }
    }
    shell.resetCurrentSession();
}

}  // namespace wek
