// Stands in for the desktop shell's address probes and session state until the shell provides them.
//
// ShellProbeStandIn.h
//
// Downloads for real: HTTP or HTTPS through Poco (TLS with the TLS manager's default client
// context, so the start-up's TLS set-up and certificate handler apply), a time-out per network
// operation (the TCP connect and the whole TLS hand-shake together count as one), at most
// kMaxRedirects redirects, gzip bodies unpacked. A server page is a page with
// the identity marker; no broker is known. It keeps the configured server URL and the initial
// error text for the shell to read. URLs reach the log only as cleanedURLString gives them.
//
// Start-up thread; the accessors may be read from any thread once the start-up has returned.

#ifndef WEK_SHELLPROBESTANDIN_H
#define WEK_SHELLPROBESTANDIN_H

#include <string>

#include "ShellProbeInterface.h"

namespace wek {

class ShellProbeStandIn : public ShellProbeInterface {
public:
    // Time-out of each connect, send and receive.
    static constexpr int kDefaultTimeoutSeconds = 12;
    // Redirects followed before a download fails.
    static constexpr int kMaxRedirects = 3;

    explicit ShellProbeStandIn(int timeoutSeconds = kDefaultTimeoutSeconds);

    bool urlAccessible(const std::string& url, std::string& page) override;
    bool isServerURL(const std::string& url, std::string& page) override;
    // No broker is known: false.
    bool isBrokerURL(const std::string& url, std::string& text) override;
    // Accepts an absolute http or https URL with a host.
    bool setConfiguredServerURL(const std::string& url, std::string& error) override;
    // No broker is known: refuses every URL (logged).
    bool setBrokerURL(const std::string& url) override;
    void setInitialErrorMessage(const std::string& text) override;
    // Forgets nothing: the stand-in has no session; logs the two reset lines.
    void resetCurrentSession() override;
    // The shell's rules read with the Poco URI parser: a new URL of the host, the path and a
    // port given in the URL; "https" when the query has "secure", else "http" for port 80 and
    // "https" otherwise; of the query only "user=-----" (for "user" or "username") and
    // "password=-----". Of a URL without a host, the path only as far as it cannot hold a password
    // (AddressLogPath). A text the parser refuses gives kUnreadableURL.
    std::string cleanedURLString(const std::string& url) override;

    // What cleanedURLString gives for a text that is no URL.
    static const char* const kUnreadableURL;

    const std::string& configuredServerURL() const { return m_configuredServerURL; }
    const std::string& initialErrorMessage() const { return m_initialErrorMessage; }

private:
    int m_timeoutSeconds;
    std::string m_configuredServerURL;
    std::string m_initialErrorMessage;
};

}  // namespace wek

#endif  // WEK_SHELLPROBESTANDIN_H
