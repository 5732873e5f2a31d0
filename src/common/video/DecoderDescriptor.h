// DecoderDescriptor.h
//
// One row of the decoder registry: a backend, a stream spec it decodes, the colour format
// it delivers for that stream and the priority with which it competes against other rows.

#ifndef WEK_DECODERDESCRIPTOR_H
#define WEK_DECODERDESCRIPTOR_H

#include <string>

#include "WekColorFormat.h"
#include "WekVideoStreamSpec.h"

namespace wek {

struct DecoderDescriptor {
    std::string name;               // backend name, e.g. "OpenH264"
    WekVideoStreamSpec streamSpec;  // matched on encoding, colour format and bits
    WekColorFormat outFormat = YUV420p;
    bool native = false;         // pictures leave the library in outFormat as they are
    bool hasConversion = false;  // the backend converts its output to RGB24 afterwards
    int priority = 0;            // larger is preferred

    // "<name>, (<native|converted>, <has|no> cf), out format <format>, priority <p> (<spec>)",
    // the text of this row in the registry's log lines.
    std::string toString() const;
};

}  // namespace wek

#endif  // WEK_DECODERDESCRIPTOR_H
