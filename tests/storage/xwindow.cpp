// Drives a top-level window of another process under an X server without a window manager, as a
// user would: find it by its title, move and resize it, ask it to close, report where it is.
//   xwindow TITLE geometry          prints "x y width height" of the window's client area
//   xwindow TITLE move X Y W H      moves and resizes it
//   xwindow TITLE close             sends it the window manager's close request
// Exit status 2 when no window has that title.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Window FindByTitle(Display *d, Window w, const char *title)
{
    char *name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        const bool same = std::strcmp(name, title) == 0;
        XFree(name);
        XWindowAttributes a;
        if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &n))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < n && !found; ++i)
        found = FindByTitle(d, children[i], title);
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 1;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return 1;
    const Window w = FindByTitle(d, DefaultRootWindow(d), argv[1]);
    if (!w) {
        XCloseDisplay(d);
        return 2;
    }
    const std::string cmd = argv[2];
    int rc = 0;
    if (cmd == "geometry") {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        std::printf("%d %d %d %d\n", x, y, a.width, a.height);
    } else if (cmd == "move" && argc == 7) {
        XMoveResizeWindow(d, w, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    } else if (cmd == "close") {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
    } else {
        rc = 1;
    }
    XSync(d, False);
    XCloseDisplay(d);
    return rc;
}
