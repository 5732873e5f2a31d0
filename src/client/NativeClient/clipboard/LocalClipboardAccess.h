// LocalClipboardAccess.h
//
// How the clipboard monitor reaches the desktop's clipboard. The native client has no window
// system of its own: the desktop shell implements this interface over the platform's clipboard
// and installs one object for the life of its application. Without one, the clipboard reads as
// the empty text and a set goes nowhere.
//
// Both operations are called on the monitor's thread and the server proxy's thread, with the
// monitor mutex held (the native client's proxy mutex may be held too): they must return
// without waiting for any other thread, the user-interface thread included.
//
//     static MyClipboard clipboard;                     // the shell, on its UI thread
//     installLocalClipboardAccess(&clipboard);
//     ...
//     installLocalClipboardAccess(nullptr);             // before the object goes away

#ifndef WEK_LOCALCLIPBOARDACCESS_H
#define WEK_LOCALCLIPBOARDACCESS_H

#include <string>

namespace wek {

class LocalClipboardAccess {
public:
    virtual ~LocalClipboardAccess() = default;

    // The clipboard's text in its standard mode as UTF-8; empty when it holds no text.
    virtual std::string readText() = 0;

    // Puts the UTF-8 text on the clipboard's standard mode and, where the platform has one, its
    // selection mode. A readText right after it returns this text, even when the platform's
    // clipboard is changed later on another thread.
    virtual void setText(const std::string& utf8) = 0;
};

// Installs the clipboard (null: none) and returns the previous one. Waits for a read or set under
// way through the previous one, so the caller may destroy it when this returns.
LocalClipboardAccess* installLocalClipboardAccess(LocalClipboardAccess* access);

// readText of the installed clipboard; empty without one.
std::string readLocalClipboardText();

// setText of the installed clipboard; nothing without one.
void writeLocalClipboardText(const std::string& utf8);

}  // namespace wek

#endif  // WEK_LOCALCLIPBOARDACCESS_H
