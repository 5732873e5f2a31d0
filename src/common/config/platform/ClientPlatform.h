// Stands in for the macOS application bundle's program directory as the place of the FFmpeg
// libraries ("/Applications/Velmora Client.app/Contents/MacOS").
//
// ClientPlatform.h
//
// The bundle carries its own FFmpeg libraries beside the program; on this platform they are the
// system's, in the multiarch library directory.

#ifndef WEK_CLIENTPLATFORM_H
#define WEK_CLIENTPLATFORM_H

namespace wek {

// The directory tried first for the FFmpeg libraries. A constant text: usable while static
// objects are constructed.
const char* platformLibAvDirectory();

}  // namespace wek

#endif  // WEK_CLIENTPLATFORM_H
