// velmora-x-close.cpp
//
// Test tool: asks every window of the X display with the given title to close, as a window
// manager's close button does (WM_DELETE_WINDOW), so that tests can answer a program's message
// box from outside.
//
//   velmora-x-close <title>
//
// Exit 0 when at least one window was asked, 1 when none has that title.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <string>

namespace {

int closeMatching(Display* display, Window window, const std::string& title, Atom protocols,
                  Atom deleteWindow) {
    int closed = 0;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        if (title == name) {
            XEvent event;
            std::memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(deleteWindow);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent(display, window, False, NoEventMask, &event);
            ++closed;
        }
        XFree(name);
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            closed += closeMatching(display, children[i], title, protocols, deleteWindow);
        if (children) XFree(children);
    }
    return closed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const int closed = closeMatching(display, DefaultRootWindow(display), argv[1], protocols, deleteWindow);
    XFlush(display);
    XCloseDisplay(display);
    return closed > 0 ? 0 : 1;
}
