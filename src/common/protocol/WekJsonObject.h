// WekJsonObject.h
//
// The one reader of a JSON object out of a dynamic value (a parsed message's root, an element of
// a device list, a field of a control message). Every such read goes through here, so that a
// value of the wrong kind fails in one way everywhere.
//
// No state, no lock, no log line; any thread.

#ifndef WEK_WEKJSONOBJECT_H
#define WEK_WEKJSONOBJECT_H

#include "Poco/Dynamic/Var.h"
#include "Poco/JSON/Object.h"

namespace wek {

// The JSON object `value` holds, shared with the value (not copied). Throws
// Poco::InvalidAccessException "Can not extract empty value." for an empty value and
// Poco::BadCastException "Can not convert <held type> to <object pointer type>." for a value of
// any other kind (an array, a text, a number).
Poco::JSON::Object::Ptr extractJsonObjectPtr(const Poco::Dynamic::Var& value);

}  // namespace wek

#endif  // WEK_WEKJSONOBJECT_H
