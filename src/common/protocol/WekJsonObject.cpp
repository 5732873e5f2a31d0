// WekJsonObject.cpp

#include "WekJsonObject.h"

namespace wek {

Poco::JSON::Object::Ptr extractJsonObjectPtr(const Poco::Dynamic::Var& value) {
    // The library's exact-type extraction gives both failures with the texts the header names.
    return value.extract<Poco::JSON::Object::Ptr>();
}

}  // namespace wek
