// Stands in for the desktop shell's address probes and session state until the shell provides them.
//
// ShellProbeStandIn.cpp

#include "ShellProbeStandIn.h"

#include <istream>
#include <memory>
#include <sstream>

#include "AddressLogPath.h"
#include "Poco/Exception.h"
#include "Poco/InflatingStream.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "Poco/StreamCopier.h"
#include "Poco/String.h"
#include "Poco/URI.h"
#include "ServerPageIdentity.h"
#include "TlsSessionWithin.h"
#include "WekClientContext.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace wek {

namespace {

// The port that keeps the scheme "http" in the cleaned form of a URL.
constexpr unsigned short kPlainHttpPort = 80;
// What the cleaned form shows for a user name or password of the query.
const char* const kHiddenValue = "-----";

// Lists the statuses whose Location urlAccessible follows. Another 3xx status, such as 304, ends
// the download as a failure because it is not 200.
bool isRedirect(Poco::Net::HTTPResponse::HTTPStatus status) {
    switch (status) {
        case Poco::Net::HTTPResponse::HTTP_MOVED_PERMANENTLY:
        case Poco::Net::HTTPResponse::HTTP_FOUND:
        case Poco::Net::HTTPResponse::HTTP_SEE_OTHER:
        case Poco::Net::HTTPResponse::HTTP_TEMPORARY_REDIRECT:
        case Poco::Net::HTTPResponse::HTTP_PERMANENT_REDIRECT:
            return true;
        default:
            return false;
    }
}

// The probes' TLS context: the server's chain and name checked against the system's authorities,
// the client's minimum protocol required.
Poco::Net::Context::Ptr probeContext() {
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = true;
    return makeClientContext(params);
}

// One GET of `uri`: the status, the Location of a redirect and the body.
Poco::Net::HTTPResponse::HTTPStatus getOnce(const Poco::URI& uri, int timeoutSeconds, std::string& location,
                                            std::string& body) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (uri.getScheme() == "https")
        // The whole TLS hand-shake within the step's time-out.
        session.reset(openTlsSessionWithin(uri.getHost(), uri.getPort(), probeContext(),
                                           Poco::Timespan(timeoutSeconds, 0)));
    else
        session.reset(new Poco::Net::HTTPClientSession(uri.getHost(), uri.getPort()));
    // Bounds each later blocking operation, not the download as a whole: a page that keeps
    // arriving in pieces may take longer than timeoutSeconds.
    session->setTimeout(Poco::Timespan(timeoutSeconds, 0));
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET,
                                   uri.getPathAndQuery().empty() ? std::string("/") : uri.getPathAndQuery(),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    // Poco's session does not unpack bodies by itself, so offering gzip here requires the
    // inflating branch below. The two must change together.
    request.set("Accept-Encoding", "gzip");
    // An open TLS session knows no host of its own.
    request.setHost(uri.getHost(), uri.getPort());
    session->sendRequest(request);
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    location = response.get("Location", "");
    std::ostringstream out;
    if (Poco::icompare(response.get("Content-Encoding", ""), "gzip") == 0) {
        Poco::InflatingInputStream inflater(in, Poco::InflatingStreamBuf::STREAM_GZIP);
        Poco::StreamCopier::copyStream(inflater, out);
    } else {
        Poco::StreamCopier::copyStream(in, out);
    }
    // Filled for every status, also for redirects and errors; urlAccessible decides whether the
    // caller gets to see it.
    body = out.str();
    return response.getStatus();
}

}  // namespace

const char* const ShellProbeStandIn::kUnreadableURL = "(unreadable URL)";

// Builds a new text from the parsed parts instead of editing the given one, so the user
// information before the host is never copied. The query is reduced to two flags and its values
// are replaced by a fixed text.
std::string ShellProbeStandIn::cleanedURLString(const std::string& url) {
    Poco::URI given;
    try {
        given = Poco::URI(url);
    } catch (const Poco::Exception&) {
        return kUnreadableURL;
    }
    bool user = false;
    bool password = false;
    bool secure = false;
    for (const auto& item : given.getQueryParameters()) {
        user = user || item.first == "user" || item.first == "username";
        password = password || item.first == "password";
        secure = secure || item.first == "secure";
    }
    const unsigned short port = given.getSpecifiedPort();
    std::string text = secure || port != kPlainHttpPort ? "https://" : "http://";
    const std::string& host = given.getHost();
    // Poco returns an IPv6 host without its brackets; they are put back so that the port appended
    // next stays distinguishable from the address.
    text += host.find(':') == std::string::npos ? host : "[" + host + "]";
    if (port > 0) text += ":" + std::to_string(port);
    // Without a host read, a password typed before one stands in the path (AddressLogPath.h).
    text += AddressLogPath::shown(!host.empty(), given.getPath(), given.getQuery(), given.getFragment());
    if (user || password) text += "?";
    if (user) text += std::string("user=") + kHiddenValue;
    if (user && password) text += "&";
    if (password) text += std::string("password=") + kHiddenValue;
    return text;
}

ShellProbeStandIn::ShellProbeStandIn(int timeoutSeconds) : m_timeoutSeconds(timeoutSeconds) {}

// Follows redirects in a loop, one getOnce per hop, until a 200 answer, a failure or the redirect
// limit. The caller's page is written only on success, so after false it holds what it held
// before. Exceptions from parsing, the network or unpacking end here as false.
bool ShellProbeStandIn::urlAccessible(const std::string& url, std::string& page) {
    try {
        Poco::URI uri(url);
        for (int redirects = 0;; ++redirects) {
            // Checked again on each hop, so a redirect to a scheme other than http or https ends
            // the download. A text without a scheme fails here before a request is made.
            if (uri.getScheme() != "http" && uri.getScheme() != "https") return false;
            std::string location;
            std::string body;
            const auto status = getOnce(uri, m_timeoutSeconds, location, body);
            if (isRedirect(status) && !location.empty()) {
                // With a limit of 3, the redirects counted 0, 1 and 2 are followed and a fourth
                // redirect answer fails, so one call makes at most four requests.
                if (redirects == kMaxRedirects) {
                    WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET,
                                 "Too many redirects for URL '" << cleanedURLString(url) << "'");
                    return false;
                }
                // Resolves against the current URL, so a relative Location such as "/login" keeps
                // the scheme, host and port of this hop.
                uri.resolve(location);
                continue;
            }
            // A redirect status without a Location also arrives here and fails.
            if (status != Poco::Net::HTTPResponse::HTTP_OK) {
                WEK_LOG_COMP(
                    WEK_LOG_DEBUG, WEK_COMP_NET,
                    "URL '" << cleanedURLString(uri.toString()) << "' answered " << static_cast<int>(status));
                return false;
            }
            page = body;
            return true;
        }
    } catch (const Poco::Exception& e) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET,
                     "Can't download URL '" << cleanedURLString(url) << "': " << e.displayText());
    } catch (const std::exception& e) {
        WEK_LOG_COMP(WEK_LOG_DEBUG, WEK_COMP_NET,
                     "Can't download URL '" << cleanedURLString(url) << "': " << e.what());
    }
    return false;
}

bool ShellProbeStandIn::isServerURL(const std::string& url, std::string& page) {
    // A page the caller has already downloaded is judged as it is, without a second request;
    // otherwise the caller receives the downloaded text in page, even when the marker is missing.
    if (page.empty() && !urlAccessible(url, page)) return false;
    return hasServerPageIdentity(page);
}

bool ShellProbeStandIn::isBrokerURL(const std::string&, std::string&) {
    return false;
}

// Stores the URL only after all checks have passed, so a refused one leaves the earlier value in
// place. The text is kept as given, not in Poco's normalised form, and error is written only on
// failure.
bool ShellProbeStandIn::setConfiguredServerURL(const std::string& url, std::string& error) {
    try {
        Poco::URI uri(url);
        if ((uri.getScheme() != "http" && uri.getScheme() != "https") || uri.getHost().empty()) {
            error = "not an http or https URL with a host";
            return false;
        }
    } catch (const Poco::Exception& e) {
        error = e.displayText();
        return false;
    }
    m_configuredServerURL = url;
    return true;
}

bool ShellProbeStandIn::setBrokerURL(const std::string& url) {
    WEK_LOG(WEK_LOG_ERROR,
            "Error initializing broker URL '" << cleanedURLString(url) << "', error 'no broker support'");
    return false;
}

void ShellProbeStandIn::setInitialErrorMessage(const std::string& text) {
    m_initialErrorMessage = text;
}

void ShellProbeStandIn::resetCurrentSession() {
    WEK_LOG(WEK_LOG_DEBUG, "Resetting current session server information");
    WEK_LOG(WEK_LOG_DEBUG, "Resetting current session broker information");
}

}  // namespace wek
