// velmora-x-close.cpp
//
// Test tool: asks every window of the X display with the given title, and of the given process
// when a pid is named, to close, as a window manager's close button does (WM_DELETE_WINDOW), so
// that tests can answer a program's message box from outside. Tests share one display: naming
// the pid (the process's _NET_WM_PID, which Qt sets on its windows) keeps one test from closing
// another test's window of the same title.
//
//   velmora-x-close <title> [pid]
//
// Exit 0 when at least one window was asked, 1 when none matches.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The pid a window's _NET_WM_PID names, -1 when it names none.
long windowPid(Display* display, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && items == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

struct Target {
    std::string title;
    long pid;  // -1: any process
    Atom pidAtom;
    Atom protocols;
    Atom deleteWindow;
};

int closeMatching(Display* display, Window window, const Target& target) {
    int closed = 0;
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        if (target.title == name &&
            (target.pid < 0 || windowPid(display, window, target.pidAtom) == target.pid)) {
            XEvent event;
            std::memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = target.protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(target.deleteWindow);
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
        for (unsigned int i = 0; i < count; ++i) closed += closeMatching(display, children[i], target);
        if (children) XFree(children);
    }
    return closed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 1;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    Target target;
    target.title = argv[1];
    target.pid = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
    target.pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    target.protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    target.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    const int closed = closeMatching(display, DefaultRootWindow(display), target);
    XFlush(display);
    XCloseDisplay(display);
    return closed > 0 ? 0 : 1;
}
