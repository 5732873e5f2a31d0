// NativeClientAddressProbe.cpp

#include "NativeClientAddressProbe.h"

#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

void reportFailure(ShellProbeInterface& shell, const std::string& message, bool componentLine) {
    if (componentLine)
        WEK_LOG_COMP(WEK_LOG_ERROR, WEK_COMP_NET, message);
    else
        WEK_LOG(WEK_LOG_ERROR, message);
    shell.setInitialErrorMessage(message);
}

}  // namespace

void NativeClientAddressProbe::run(const std::string& url, ShellProbeInterface& shell) {
    if (!url.empty()) {
        std::string page;
        if (!shell.urlAccessible(url, page)) {
            reportFailure(shell, "Can't access server, URL '" + url + "'", true);
        } else if (shell.isServerURL(url, page)) {
            std::string error;
            if (shell.setConfiguredServerURL(url, error))
                WEK_LOG_COMP(WEK_LOG_NOTICE, WEK_COMP_NET,
                             "Using URL '" << url << "' to connect to remote server");
            else
                reportFailure(shell, "Malformed server URL '" + url + "'.  Error: " + error, true);
        } else {
            std::string answer;
            if (shell.isBrokerURL(url, answer)) {
                if (shell.setBrokerURL(url))
                    WEK_LOG_COMP(WEK_LOG_NOTICE, WEK_COMP_NET,
                                 "Using connection broker, URL '" << url << "'");
                else
                    reportFailure(shell, "Malformed broker URL '" + url + "'", true);
            } else {
                reportFailure(shell, "URL '" + url + "' can't be reached.", false);
            }
        }
    }
    shell.resetCurrentSession();
}

}  // namespace wek
