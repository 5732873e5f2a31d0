// JsBridgeRequestFuzz.cpp
//
// The js-bridge's reading of a page's request head, as the endpoint reads it: the gate's search
// for the end of the head, the HTTP reader of the request line and headers, the Host and Origin
// headers as the admission collects them, and the admission itself. The input is the bytes a
// local peer sends. Properties:
// - the head's end is 0 or the offset just behind the first "\r\n\r\n";
// - reading the head never fails other than by the reader's own refusal (a Poco exception);
// - an admitted request has a method the bridge serves, exactly one Host naming the endpoint
//   (127.0.0.1 or localhost with the endpoint's port), no Origin or the session server's, and a
//   path with "ws" where it belongs;
// - a request with another Host or a foreign Origin is refused with 403.

#include <cstdint>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "JsBridgeGate.h"
#include "JsBridgeHandlers.h"
#include "JsBridgePath.h"
#include "Poco/Exception.h"
#include "Poco/Net/HTTPRequest.h"
#include "Poco/Net/SocketAddress.h"
#include "Poco/String.h"
#include "Poco/URI.h"

namespace {

// The endpoint and session server the requests are read for.
constexpr std::uint16_t kBridgePort = 4000;
const char* const kServerOrigin = "https://desk.example:8443";

std::size_t referenceHeadEnd(const std::string& bytes) {
    const std::string::size_type at = bytes.find("\r\n\r\n");
    return at == std::string::npos ? 0 : at + 4;
}

void checkRequest(const std::string& bytes) {
    const std::size_t end = wek::JsBridgeGate::requestHeadEnd(bytes.data(), bytes.size());
    fuzz::check(end == referenceHeadEnd(bytes), "the head ends behind the first empty line");

    Poco::Net::HTTPRequest request;
    std::istringstream in(bytes);
    try {
        request.read(in);
    } catch (const Poco::Exception&) {
        return;  // the reader refuses the head: the endpoint answers 400 or closes
    }
    const wek::BridgeRequestHeaders headers =
        wek::RequestHandlerFactory::requestHeaders(request, kBridgePort, kServerOrigin);
    std::size_t hosts = 0;
    std::size_t origins = 0;
    for (const auto& field : request) {
        if (Poco::icompare(field.first, "Host") == 0) ++hosts;
        if (Poco::icompare(field.first, "Origin") == 0) ++origins;
    }
    fuzz::check(headers.hosts.size() == hosts, "every Host header is collected");
    fuzz::check(headers.origins.size() == origins, "every Origin header is collected");

    const int status = wek::RequestHandlerFactory::admissionStatus(
        request.getMethod(), Poco::Net::SocketAddress("127.0.0.1:50000"), request.getURI(), headers);
    if (!wek::isEnabledHTTPMethod(request.getMethod())) {
        fuzz::check(status == 405, "a disabled method gives 405");
        return;
    }
    const bool hostOk = hosts == 1 && wek::isBridgeHost(headers.hosts[0], kBridgePort);
    const bool originOk =
        origins == 0 || (origins == 1 && wek::isSessionServerOrigin(headers.origins[0], kServerOrigin));
    if (!hostOk || !originOk) {
        fuzz::check(status == 403, "another Host or a foreign Origin gives 403");
        return;
    }
    const std::string port = ":" + std::to_string(kBridgePort);
    const std::string host = Poco::toLower(headers.hosts[0]);
    fuzz::check(host == "127.0.0.1" + port || host == "localhost" + port,
                "an admitted Host names the bridge");
    if (origins == 1)
        fuzz::check(Poco::toLower(headers.origins[0]) == kServerOrigin,
                    "an admitted Origin is the session server's");
    int depth = -1;
    try {
        depth = wek::getServerPathPrefixDepth(Poco::URI(request.getURI()).getPath());
    } catch (const Poco::Exception&) {
        depth = -1;
    }
    fuzz::check(status == (depth < 0 ? 400 : 0), "a request is admitted exactly when its path is");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLogger();
    checkRequest(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
