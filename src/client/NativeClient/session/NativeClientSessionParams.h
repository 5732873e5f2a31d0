// NativeClientSessionParams.h
//
// The stream parameters of one screen (SessionParams) and their parse from a server's type-102
// message. Every message, a screen's first parameters and each update alike, is parsed over the
// defaults: a key the message leaves out takes its default, not the screen's present value
// (servers rely on that rule). The picture size must lie in 1..kMaxPictureSize.

#ifndef WEK_NATIVECLIENTSESSIONPARAMS_H
#define WEK_NATIVECLIENTSESSIONPARAMS_H

#include <string>

#include "WekVideoStreamSpec.h"

namespace wek {

class WekMessage;

struct SessionParams {
    int screenId = 0;
    int frameRate = 0;
    int quality = 0;
    int configNo = -1;  // -1: no stream parameters taken yet
    int serverHeight = 0;
    int serverWidth = 0;
    int width = 0;
    int height = 0;
    WekVideoStreamSpec streamSpec;

    // The values every parse starts from: frame rate 24, quality 21, configuration 0, server
    // screen and picture 400 x 400, stream spec {0, 0, 8}; screen id 0.
    static SessionParams defaults();
};

// Largest picture width or height taken from a server; larger ones are refused.
constexpr int kMaxPictureSize = 16384;

// Reads the parameters of `message` over `target` (keys present and not null replace the
// values; missing ones keep them, so a caller passes SessionParams::defaults(); each missing
// key gives a debug line "<logName>: <constant> missing in session parameter"). False, with
// the error line "Retrieved invalid value for <key> (<constant>)", at the first value that is
// not an integer, a picture size outside 1..kMaxPictureSize, or an unusable "VConf"; `target`
// then holds a partial result that the caller must drop. Never throws.
bool parseSessionParams(const WekMessage& message, SessionParams& target, const std::string& logName);

}  // namespace wek

#endif  // WEK_NATIVECLIENTSESSIONPARAMS_H
