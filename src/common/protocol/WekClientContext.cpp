// WekClientContext.cpp

#include "WekClientContext.h"

#include <exception>
#include <string>

#include "WekBaseConfig.h"
#include "WekStringUtils.h"

namespace wek {

namespace {

struct FloorKey {
    const char* key;
    bool whenAbsent;
    Poco::Net::Context::Protocols floor;
};

// Highest first: the first key that is true sets the floor.
const FloorKey kFloorKeys[] = {
    {"openSSL.client.requireTLSv1_3", false, Poco::Net::Context::PROTO_TLSV1_3},
    {"openSSL.client.requireTLSv1_2", true, Poco::Net::Context::PROTO_TLSV1_2},
    {"openSSL.client.requireTLSv1_1", false, Poco::Net::Context::PROTO_TLSV1_1},
    {"openSSL.client.requireTLSv1_0", false, Poco::Net::Context::PROTO_TLSV1},
    {"openSSL.client.requireTLSv1", false, Poco::Net::Context::PROTO_TLSV1},
};

bool configuredTruth(const FloorKey& entry) {
    WekBaseConfig* base = WekBaseConfig::m_baseConfig;
    if (!base) return entry.whenAbsent;
    std::string text;
    try {
        if (!base->configuration().has(entry.key)) return entry.whenAbsent;
        text = base->configuration().getString(entry.key);
    } catch (const std::exception&) {
        return entry.whenAbsent;
    }
    return strToBool(text, entry.whenAbsent);
}

}  // namespace

Poco::Net::Context::Protocols clientMinimumProtocol() {
    for (const FloorKey& entry : kFloorKeys)
        if (configuredTruth(entry)) return entry.floor;
    return Poco::Net::Context::PROTO_SSLV2;
}

Poco::Net::Context::Ptr makeClientContext(const Poco::Net::Context::Params& params) {
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    const Poco::Net::Context::Protocols floor = clientMinimumProtocol();
    if (floor != Poco::Net::Context::PROTO_SSLV2) context->requireMinimumProtocol(floor);
    return context;
}

}  // namespace wek
