// PageProbes.cpp

#include "PageProbes.h"

#include <QUrl>
#include <istream>
#include <memory>

#include "ClientConfigKeys.h"
#include "ClientSessionState.h"
#include "MyInvalidCertificateHandler.h"
#include "Poco/Exception.h"
#include "Poco/InflatingStream.h"
#include "Poco/Net/Context.h"
#include "Poco/Net/HTTPClientSession.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/HTTPResponse.h"
#include "Poco/Net/HTTPSClientSession.h"
#include "TlsSessionWithin.h"
#include "Poco/Net/SSLManager.h"
#include "Poco/URI.h"
#include "ServerPageIdentity.h"
#include "WekClientContext.h"
#include "WekCompToken.h"
#include "WekLogger.h"

namespace {

// Each blocking step of a download (connect, send, receive) gives up after this long.
constexpr int kProbeTimeoutSeconds = 12;
// Redirects one download follows; the next redirect response is taken as final.
constexpr int kMaxRedirects = 3;
// Block size of the body copy.
constexpr std::size_t kCopyBlockBytes = 8192;

// This and the next two values go unchanged into each GET that download sends, redirected ones
// included.
const char* const kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/104.0.0.0 "
    "Safari/537.36";
const char* const kAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/*;q=0.8,"
    "application/signed-exchange;v=b3;q=0.9";
const char* const kAcceptLanguage = "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7,no;q=0.6,nb;q=0.5,nn;q=0.4";

const char* const kBrokerProbePath = "/index.pl";
const char* const kBrokerProbeQuery = "action=is_alive";
const char* const kBrokerAlive = "CB_IS_OKAY";

// Null until initSSLSession has succeeded once; after that all https probes share it.
Poco::Net::Context::Ptr s_probeContext;

std::string logForm(const std::string& url) {
    return cleanedURLString(QUrl(QString::fromStdString(url)));
}

// Either flag is enough. openSession asks again for each https session, so a changed flag takes
// effect on the next probe although the context is kept.
bool ignoringCertificateErrors() {
    return getSessionIgnoreSSLErrors() || wek::s_ignoreCertificateError.get();
}

// Copies the body to `body`; false when it grows past kMaxPageBodyBytes.
bool readBounded(std::istream& in, std::string& body) {
    char block[kCopyBlockBytes];
    while (in) {
        in.read(block, sizeof block);
        // The last read usually comes up short and sets the stream's fail state, yet gcount still
        // tells how many bytes arrived. A body of 10000 bytes comes as 8192 and then 1808, and
        // both are appended before the loop ends.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        // Tested before the append, so the body never grows past the limit; a body of exactly the
        // limit is still accepted.
        if (body.size() + static_cast<std::size_t>(got) > kMaxPageBodyBytes) return false;
        body.append(block, static_cast<std::size_t>(got));
    }
    return true;
}

// Reads the response body (inflated when the encoding is exactly "gzip") and appends it.
bool readBody(std::istream& in, const Poco::Net::HTTPResponse& response, const std::string& logURL,
              std::string& content) {
    // Collected apart from `content`, so a body that is too large or breaks off with an exception
    // leaves the caller's text as it was.
    std::string body;
    bool complete;
    if (response.get("Content-Encoding", "") == "gzip") {
        // The limit counts inflated bytes, so a small compressed body that expands past it is
        // refused as well.
        Poco::InflatingInputStream inflating(in, Poco::InflatingStreamBuf::STREAM_GZIP);
        complete = readBounded(inflating, body);
    } else {
        complete = readBounded(in, body);
    }
    if (!complete) {
        wek::WekLogger::error("Page of URL '" + logURL + "' exceeds " + std::to_string(kMaxPageBodyBytes) +
                              " bytes, not read");
        return false;
    }
    content += body;
    return true;
}

// Gives null when the TLS context cannot be set up. The https session comes back already
// connected, while the plain one connects only at sendRequest, so the time-out download sets in
// between still covers that connect.
std::unique_ptr<Poco::Net::HTTPClientSession> openSession(const Poco::URI& uri) {
    if (uri.getScheme() == "https") {
        if (!initSSLSession()) return nullptr;
        // The name check also for loopback servers (the library skips it in relaxed mode); a
        // session that ignores certificate errors ignores a wrong name too.
        s_probeContext->enableExtendedCertificateVerification(!ignoringCertificateErrors());
        // The whole TLS hand-shake within the step's time-out.
        return std::unique_ptr<Poco::Net::HTTPClientSession>(wek::openTlsSessionWithin(
            uri.getHost(), uri.getPort(), s_probeContext, Poco::Timespan(kProbeTimeoutSeconds, 0)));
    }
    return std::unique_ptr<Poco::Net::HTTPClientSession>(
        new Poco::Net::HTTPClientSession(uri.getHost(), uri.getPort()));
}

// Fetches one page and calls itself for each redirect, with `redirects` counting those already
// followed. Each target passes through setValidatedURL again, so a redirect to a scheme other than
// http or https fails like a typed address would. True means a body was read and appended, not
// that the status was a success.
bool download(const std::string& url, std::string& content, int redirects) {
    std::string validated;
    if (!setValidatedURL(url, validated)) {
        wek::WekLogger::error("Can't validate URL " + logForm(url));
        return false;
    }
    const std::string logURL = logForm(validated);
    try {
        const Poco::URI uri(validated);
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri.getPathAndQuery(),
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("User-Agent", kUserAgent);
        request.set("Accept", kAccept);
        request.set("Accept-Language", kAcceptLanguage);
        request.set("Connection", "keep-alive");
        // An open TLS session knows no host of its own.
        request.setHost(uri.getHost(), uri.getPort());
        wek::WekLogger::debug("Retrieving page with URL '" + logURL + "'");

        std::unique_ptr<Poco::Net::HTTPClientSession> session = openSession(uri);
        if (!session) return false;
        session->setTimeout(Poco::Timespan(kProbeTimeoutSeconds, 0));
        // A session carries a single request; a redirect opens a new one.
        session->setKeepAlive(false);
        session->sendRequest(request).flush();
        Poco::Net::HTTPResponse response;
        std::istream& in = session->receiveResponse(response);
        const int status = response.getStatus();
        // Poco gives -1 when the response names no length. The value is only logged; the body's
        // size is checked while reading.
        const long long length = static_cast<long long>(response.getContentLength64());
        wek::WekLogger::debug("Received response, URL '" + logURL + "', response status " +
                              std::to_string(status) + ", size " + std::to_string(length));

        // A 403 or 500 page is handed back too, so callers can still judge the server by its text.
        // A 404 ends in the error line below and gives false.
        if ((status >= 200 && status <= 299) || status == 403 || status == 500)
            return readBody(in, response, logURL, content);
        if (status >= 301 && status <= 399) {
            std::string location = response.get("Location", "");
            // Counts 0, 1 and 2 are followed; at 3 the response's own body becomes the result. The
            // same happens to a response without a Location, such as a 304.
            if (location.empty() || redirects >= kMaxRedirects)
                return readBody(in, response, logURL, content);
            if (Poco::URI(location).getHost().empty()) {
                std::string absolute = uri.getScheme() + "://" + uri.getHost();
                if (uri.getPort() != 0) absolute += ":" + std::to_string(uri.getPort());
                absolute += location.front() == '/' ? location : "/" + location;
                location = absolute;
            }
            wek::WekLogger::debug("Redirect to '" + logForm(location) + "'");
            // The redirect's own body is not read, so `content` receives only the final page.
            return download(location, content, redirects + 1);
        }
        wek::WekLogger::error("Error fetching URL '" + logURL + "', response status " +
                              std::to_string(status) + ", size " + std::to_string(length));
    } catch (const Poco::Exception& e) {
        wek::WekLogger::error("Error connecting to '" + logURL + "': " + e.displayText());
    } catch (const std::exception& e) {
        wek::WekLogger::error("Error connecting to '" + logURL + "': " + e.what());
    }
    return false;
}

}  // namespace

bool urlDownload(std::string url, std::string& content) {
    return download(url, content, 0);
}

bool urlAccessible(std::string url, std::string& content) {
    return urlDownload(std::move(url), content);
}

// Text already in `content` is taken as the page, and `url` is then not fetched. Callers must pass
// it empty to have the server asked.
bool isServerURL(std::string url, std::string& content) {
    if (content.empty() && !urlAccessible(std::move(url), content)) return false;
    return wek::hasServerPageIdentity(content);
}

bool isServerURL(QString& text) {
    return text.contains(QLatin1String(wek::kServerPageIdentityMarker), Qt::CaseSensitive);
}

// Decides by asking the host itself: the address is reduced to scheme and host, the probe path is
// fetched, and the reply is searched. The reply is appended to `content` even when the answer is
// false, so text the caller had there stays in front.
bool isBrokerURL(std::string url, std::string& content) {
    QUrl validated;
    QString error;
    if (!setValidatedURL(QString::fromStdString(url), validated, error)) {
        wek::WekLogger::error("Can't validate url " + logForm(url) + ", error " +
                              error.toUtf8().toStdString());
        return false;
    }
    // The scheme's default port: the address's own port and path are not used.
    QUrl probe;
    probe.setScheme(validated.scheme());
    probe.setHost(validated.host(QUrl::FullyDecoded));
    probe.setPath(QLatin1String(kBrokerProbePath));
    probe.setQuery(QLatin1String(kBrokerProbeQuery));
    const std::string probeText = probe.toString().toUtf8().toStdString();
    std::string reply;
    if (!urlAccessible(probeText, reply)) {
        wek::WekLogger::logComp(wek::WEK_LOG_DEBUG, wek::WEK_COMP_NET,
                                "Can't access potential broker url: " + logForm(probeText));
        return false;
    }
    content += reply;
    // Only the reply counts: a page the user typed that merely names the broker is no broker.
    if (reply.find(kBrokerAlive) != std::string::npos) return true;
    // Without the alive text, a reply that contains the name in one of these two spellings still
    // counts as a broker, with a warning. The search is case-sensitive, so other spellings give
    // false.
    if (reply.find("Leostream") != std::string::npos || reply.find("leostream") != std::string::npos) {
        wek::WekLogger::logComp(wek::WEK_LOG_WARNING, wek::WEK_COMP_NET,
                                "Broker is not operational, still allowing connection");
        return true;
    }
    return false;
}

// Page text alone is never accepted as proof of a broker; only the overload that sends the probe
// can answer true.
bool isBrokerURL(QString&) {
    return false;
}

// Does its work once and returns true at once on later calls. A failure leaves the context null,
// so the next https probe tries again.
bool initSSLSession() {
    if (s_probeContext) return true;
    try {
        // The SharedPtr owns the handler from here on, and SSLManager keeps a reference to it. The
        // null argument below is the place of the private key passphrase handler.
        Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> handler = new wek::MyInvalidCertificateHandler;
        Poco::Net::SSLManager::instance().initializeClient(
            nullptr, handler, Poco::Net::SSLManager::instance().defaultClientContext());
        Poco::Net::Context::Params params;
        // Strict only adds the name check for loopback hosts; chain failures still reach the handler.
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.verificationDepth = 9;
        params.loadDefaultCAs = true;
        params.cipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
        Poco::Net::Context::Ptr context = wek::makeClientContext(params);
        context->enableSessionCache(true);
        // Stored only after every step has succeeded, so an exception cannot leave a
        // half-configured context behind for the early return above.
        s_probeContext = context;
        wek::WekLogger::debug("SSL context initialized.");
        return true;
    } catch (const Poco::Exception& e) {
        wek::WekLogger::error("Can't initialize ssl client: " + e.displayText());
    } catch (const std::exception& e) {
        wek::WekLogger::error(std::string("Can't initialize ssl client: ") + e.what());
    }
    return false;
}
