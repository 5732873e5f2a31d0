// WekMessage.h
//
// The control message: one JSON object with a numeric "type" and typed fields, carried as the
// text of one WebSocket text frame on the server's control socket and on the page's bridge socket
// (and behind a length prefix on the USB proxy channel). Keys are the constants of RyxCSCom.
//
//     WekMessage msg(RyxCSCom::SVR_WARNING);
//     msg.addField(RyxCSCom::WEK_SVR_WARNING_MSG, text);
//     socket.send(msg.toString());            // {"WarnMsg":"...","type":108}
//
//     WekMessage in(frameText);
//     if (in.isValid() && in.getMsgType() == RyxCSCom::SVR_CLNT_ID) ...
//
// Serialised form: compact (no spaces), keys in ascending byte order. A message built by type
// escapes "/" as \/ and every character outside ASCII (and 0x7F) as \uXXXX with upper-case hex
// (surrogate pairs above U+FFFF); a message parsed from text writes "/" and UTF-8 as they came.
//
// Copies share one JSON object (a field added through one copy is seen through all). A message
// and its copies are used by one thread at a time; the object is not locked.

#ifndef WEK_WEKMESSAGE_H
#define WEK_WEKMESSAGE_H

#include <string>

#include "Poco/Dynamic/Var.h"
#include "Poco/JSON/Array.h"
#include "Poco/JSON/Object.h"

namespace wek {

class WekMessage {
public:
    // A valid message of that type code ("type" stored as unsigned 32-bit). Never throws.
    explicit WekMessage(unsigned int type);

    // The message of one received text: valid when `text` parses as a JSON object; otherwise
    // invalid with a null root (see parse). Never throws.
    explicit WekMessage(const std::string& text);

    // Parses `text` into the root object. True on success. On failure logs a warning
    // ("Can't parse message ...", with the text's length but never the text itself, which may
    // be user data) and returns false; the root keeps its previous value.
    // Empty text, an array, a number, a truncated object and text after the object all fail.
    // Never throws.
    bool parse(const std::string& text);

    // Whether the message was built by type or its text parsed.
    bool isValid() const { return m_valid; }

    // Setters replace a present key's value. All throw Poco::NullPointerException on a message
    // whose parse failed.
    void setType(unsigned int type);
    void addField(const std::string& key, const std::string& value);
    void addField(const std::string& key, long long value);
    void addFieldDbl(const std::string& key, double value);
    // The array is shared, not copied.
    void addArray(const std::string& key, const Poco::JSON::Array::Ptr& array);

    // The compact JSON text. Throws Poco::NullPointerException on a message whose parse failed.
    std::string toString() const;

    // Getters. On failure each logs one line and throws a plain Poco::Exception (code 0):
    // - getMsgType: the "type" value as int. Empty message: error "Can't retrieve message type,
    //   message empty", throws "Can't retrieve value of 'WEK_MSG_TYPE'". Missing or not an
    //   integer: error "Can't retrieve integer value of 'WEK_MSG_TYPE' received 'Exception'",
    //   throws "Can't retrieve integer value of 'WEK_MSG_TYPE'".
    // - getIntValue: the field as signed 32-bit (numeric text converts). Empty message: error
    //   "Can't retrieve value of '<key>', message empty", throws "Can't retrieve value of
    //   '<key>'". Missing, null, not an integer or beyond 32 bits: error "Can't retrieve integer
    //   value of '<key>' received 'Exception'", throws "Can't retrieve integer value of '<key>'".
    // - getIntBoolValue: true exactly when the field converts to the integer 1. Any failure:
    //   debug "Can't retrieve boolean value of '<key>' received 'Exception'", throws "Can't
    //   retrieve boolean value of '<key>'".
    // - getDoubleValue: the field's text with ',' read as '.', converted like strtod (stops at
    //   the first character that is no part of a number; 0.0 when none is). Any failure: debug
    //   "Can't retrieve double value of '<key>' received 'Exception'", throws "Can't retrieve
    //   double value of '<key>'".
    // - getStringValue: the field as text. Any failure: error "Can't retrieve string value of
    //   '<key>' received 'Exception'" and returns "" (never throws).
    // - getTickValue: the field as signed 64-bit; the library's exceptions propagate
    //   (Poco::NullPointerException for an empty message, conversion exceptions otherwise).
    int getMsgType() const;
    int getIntValue(std::string key) const;
    bool getIntBoolValue(std::string key) const;
    double getDoubleValue(std::string key) const;
    std::string getStringValue(std::string key) const;
    long long getTickValue(std::string key) const;

    // Key tests; all throw Poco::NullPointerException on a message whose parse failed.
    // isNull: absent or JSON null. isNotNull: present and not null. has: present (null counts).
    bool isNull(std::string key) const;
    bool isNotNull(std::string key) const;
    bool has(std::string key) const;

    // A copy of the value (empty when the key is absent). Throws Poco::NullPointerException on
    // a message whose parse failed.
    Poco::Dynamic::Var getVar(std::string key) const;

    // The root object (null after a failed parse).
    Poco::JSON::Object::Ptr& getRoot() { return m_root; }

private:
    Poco::JSON::Object::Ptr m_root;
    bool m_valid;
};

}  // namespace wek

#endif  // WEK_WEKMESSAGE_H
