// NativeClientVideoOwner.h
//
// The screen session as its video receive thread sees it: the owner of NativeClientThreadOwner
// plus the screen id and the session's decoder, which the session creates, replaces and deletes
// only while holding its decoder mutex. The receive thread reads the decoder and posts frames to
// it only under that mutex, so a frame never reaches a decoder that is being torn down.

#ifndef WEK_NATIVECLIENTVIDEOOWNER_H
#define WEK_NATIVECLIENTVIDEOOWNER_H

#include "NativeClientThreadOwner.h"

namespace wek {

class WekEventThread;
class WekMutex;

class NativeClientVideoOwner : public NativeClientThreadOwner {
public:
    // The screen the session shows.
    virtual int getScreenId() const = 0;

    // The mutex that guards the decoder pointer.
    virtual WekMutex& getDecoderMutex() = 0;

    // The decoder thread that takes the screen's frames, or null while there is none. Read only
    // while holding getDecoderMutex().
    virtual WekEventThread* getDecoderThread() = 0;
};

}  // namespace wek

#endif  // WEK_NATIVECLIENTVIDEOOWNER_H
