// velmora-screen-grab.cpp
//
// Test tool: saves a picture of the whole X screen, or of one window, taken from outside the
// client, as PNG.
//
//   velmora-screen-grab <file.png> [title]
//
// With a title: the first window of the display with exactly that title is raised above the
// others first (windows without a window manager all open at the top left and cover each other)
// and the picture holds only that window's area. Exit 0 when the file was written, 1 otherwise
// (also when no window has the title).

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <string>

// After Qt's headers: Xlib's macros (Bool, Status) break them.
#include <X11/Xlib.h>

namespace {

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Every title seen, for the message when none matches.
std::string s_titles;

Window findTitled(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(display, window, &name) && name) {
        match = title == name;
        s_titles += std::string(" '") + name + "'";
        XFree(name);
    }
    if (match) return window;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = findTitled(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

// Raises the titled window and gives its area in screen coordinates; false when there is none.
bool raiseTitled(const std::string& title, Area& area) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    const Window window = findTitled(display, root, title);
    XWindowAttributes attributes;
    Window child = 0;
    const bool found = window && XGetWindowAttributes(display, window, &attributes) &&
                       XTranslateCoordinates(display, window, root, 0, 0, &area.x, &area.y, &child);
    if (found) {
        area.width = attributes.width;
        area.height = attributes.height;
        XRaiseWindow(display, window);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 1;
    Area area;
    if (argc == 3 && !raiseTitled(argv[2], area)) {
        std::fprintf(stderr, "no window titled '%s'; titles:%s\n", argv[2], s_titles.c_str());
        return 1;
    }
    QGuiApplication application(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "no screen\n");
        return 1;
    }
    const QPixmap picture =
        argc == 3 ? screen->grabWindow(0, area.x, area.y, area.width, area.height) : screen->grabWindow(0);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "no picture of %dx%d at %d,%d saved\n", area.width, area.height, area.x, area.y);
        return 1;
    }
    return 0;
}
