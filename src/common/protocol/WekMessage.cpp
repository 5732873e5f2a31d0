// WekMessage.cpp

#include "WekMessage.h"

#include <cstdlib>
#include <sstream>

#include "Poco/Exception.h"
#include "Poco/JSON/JSONException.h"
#include "Poco/JSON/ParseHandler.h"
#include "Poco/JSON/Parser.h"
#include "Poco/Types.h"
#include "RyxCSCom.h"
#include "WekJsonObject.h"
#include "WekLogger.h"
#include "WekStringUtils.h"

namespace wek {

namespace {

// Key-order preservation off: members are kept (and written) sorted by key.
constexpr int kObjectOptions = 0;

// The name the failure texts of getMsgType use for the "type" key.
const char* const kMsgTypeConstant = "WEK_MSG_TYPE";

// The failure texts all name the caught exception generically.
const char* const kReceivedException = " received 'Exception'";

}  // namespace

WekMessage::WekMessage(unsigned int type) : m_root(new Poco::JSON::Object(kObjectOptions)), m_valid(true) {
    m_root->set(RyxCSCom::WEK_MSG_TYPE, static_cast<Poco::UInt32>(type));
    m_root->setEscapeUnicode(true);
}

WekMessage::WekMessage(const std::string& text) : m_valid(true) {
    m_valid = parse(text);
}

bool WekMessage::parse(const std::string& text) {
    try {
        Poco::JSON::Parser parser(new Poco::JSON::ParseHandler(false));
        Poco::Dynamic::Var result = parser.parse(text);
        Poco::JSON::Object::Ptr object = extractJsonObjectPtr(result);
        m_root = object;
        return true;
    } catch (const Poco::JSON::JSONException& e) {
        // The length only: the text may be clipboard contents or other user data.
        WEK_LOG(WEK_LOG_WARNING, "Can't parse message " << e.message() << ", " << text.size() << " bytes");
    } catch (const Poco::Exception& e) {
        WEK_LOG(WEK_LOG_WARNING, "Can't parse message " << e.message());
    } catch (...) {
        WEK_LOG(WEK_LOG_WARNING, "Can't parse message of " << text.size() << " bytes");
    }
    return false;
}

void WekMessage::setType(unsigned int type) {
    m_root->set(RyxCSCom::WEK_MSG_TYPE, static_cast<Poco::UInt32>(type));
}

void WekMessage::addField(const std::string& key, const std::string& value) {
    m_root->set(key, value);
}

void WekMessage::addField(const std::string& key, long long value) {
    m_root->set(key, static_cast<Poco::Int64>(value));
}

void WekMessage::addFieldDbl(const std::string& key, double value) {
    m_root->set(key, value);
}

void WekMessage::addArray(const std::string& key, const Poco::JSON::Array::Ptr& array) {
    m_root->set(key, array);
}

std::string WekMessage::toString() const {
    std::ostringstream out;
    // Written through the object itself: its Unicode-escaping switch then governs the whole tree.
    // Indent 0 and step -1 give the compact form.
    m_root->stringify(out, 0, -1);
    return out.str();
}

int WekMessage::getMsgType() const {
    if (m_root.isNull()) {
        WEK_LOG(WEK_LOG_ERROR, "Can't retrieve message type, message empty");
        throw Poco::Exception(std::string("Can't retrieve value of '") + kMsgTypeConstant + "'");
    }
    try {
        return m_root->get(RyxCSCom::WEK_MSG_TYPE).convert<int>();
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_ERROR,
                "Can't retrieve integer value of '" << kMsgTypeConstant << "'" << kReceivedException);
        throw Poco::Exception(std::string("Can't retrieve integer value of '") + kMsgTypeConstant + "'");
    }
}

int WekMessage::getIntValue(std::string key) const {
    if (m_root.isNull()) {
        WEK_LOG(WEK_LOG_ERROR, "Can't retrieve value of '" << key << "', message empty");
        throw Poco::Exception("Can't retrieve value of '" + key + "'");
    }
    try {
        return m_root->get(key).convert<int>();
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_ERROR, "Can't retrieve integer value of '" << key << "'" << kReceivedException);
        throw Poco::Exception("Can't retrieve integer value of '" + key + "'");
    }
}

bool WekMessage::getIntBoolValue(std::string key) const {
    try {
        return m_root->get(key).convert<int>() == 1;
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_DEBUG, "Can't retrieve boolean value of '" << key << "'" << kReceivedException);
        throw Poco::Exception("Can't retrieve boolean value of '" + key + "'");
    }
}

double WekMessage::getDoubleValue(std::string key) const {
    std::string text;
    try {
        text = m_root->get(key).convert<std::string>();
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_DEBUG, "Can't retrieve double value of '" << key << "'" << kReceivedException);
        throw Poco::Exception("Can't retrieve double value of '" + key + "'");
    }
    // A decimal comma is read as a decimal point.
    for (char& c : text)
        if (c == ',') c = '.';
    return readLeadingNumber(text);
}

std::string WekMessage::getStringValue(std::string key) const {
    try {
        return m_root->get(key).convert<std::string>();
    } catch (const Poco::Exception&) {
        WEK_LOG(WEK_LOG_ERROR, "Can't retrieve string value of '" << key << "'" << kReceivedException);
        return std::string();
    }
}

long long WekMessage::getTickValue(std::string key) const {
    return m_root->get(key).convert<Poco::Int64>();
}

bool WekMessage::isNull(std::string key) const {
    return m_root->isNull(key);
}

bool WekMessage::isNotNull(std::string key) const {
    return !m_root->isNull(key);
}

bool WekMessage::has(std::string key) const {
    return m_root->has(key);
}

Poco::Dynamic::Var WekMessage::getVar(std::string key) const {
    return m_root->get(key);
}

}  // namespace wek
