// ShellProbe.h
//
// The desktop shell's answer to what the start-up needs for the configured address: the page
// probes (PageProbes.h), the session state (ClientSessionState.h) and the connect dialog's first
// error text. The program entry installs one object with wek::setShellProbe before the start-up.
//
// Start-up thread (the main thread); the downloads block it for at most their time-outs. Nothing
// throws.

#ifndef SHELLPROBE_H
#define SHELLPROBE_H

#include "ShellProbeInterface.h"

class ShellProbe : public wek::ShellProbeInterface {
public:
    bool urlAccessible(const std::string& url, std::string& page) override;
    bool isServerURL(const std::string& url, std::string& page) override;
    bool isBrokerURL(const std::string& url, std::string& text) override;
    bool setConfiguredServerURL(const std::string& url, std::string& error) override;
    bool setBrokerURL(const std::string& url) override;
    void setInitialErrorMessage(const std::string& text) override;
    void resetCurrentSession() override;
    // ::cleanedURLString of the text read as a QUrl.
    std::string cleanedURLString(const std::string& url) override;
};

#endif  // SHELLPROBE_H
