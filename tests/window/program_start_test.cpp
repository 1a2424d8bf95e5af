// The program as it starts: the real executable, started in a configuration of the test's own
// where the network check finds no connection, shows its window without loading what only the
// map (the web engine) or the night view (libavfilter) needs.

#include "tests/window/window_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace {

// The top-level window of `pid` (by its _NET_WM_PID) that the X server shows, or 0.
Window ShownWindowOf(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window shown = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return 0;
    for (unsigned int i = 0; i < count && shown == 0; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
            shown = children[i];
        if (data != nullptr)
            XFree(data);
    }
    if (children != nullptr)
        XFree(children);
    return shown;
}

// Sends the window manager's ping to `window` and waits at most `ms` for the program's answer,
// which it sends to the root window when its event loop reaches the ping. The root window's
// structure events must be selected.
bool AnswersPing(Display* display, Window window, long stamp, int ms)
{
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(ping);
    message.xclient.data.l[1] = stamp;
    message.xclient.data.l[2] = long(window);
    if (XSendEvent(display, window, False, NoEventMask, &message) == 0)
        return false;
    XFlush(display);
    return QTest::qWaitFor(
        [&] {
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
                if (e.type == ClientMessage && e.xclient.window == DefaultRootWindow(display) &&
                    Atom(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == stamp)
                    return true;
            }
            return false;
        },
        ms);
}

class ProgramStartTest : public WindowTest {};

TEST_F(ProgramStartTest, TheWindowShowsWithoutTheWebEngineOrTheFilterLibrary)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A window asked about may be gone by then: such errors are not fatal here.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    char program[] = DIDO_VIEWER_PATH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, nullptr, nullptr, argv, environ), 0);

    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    Window window = 0;
    const bool shown = QTest::qWaitFor([&] { return (window = ShownWindowOf(display, pid)) != 0; }, kWindowWaitMs);
    // The work the window leaves to its event loop (the map's web view is made from there) is done
    // once the program has answered two pings: the second reaches a loop that has run all that was
    // queued before the first.
    const bool idle =
        shown && AnswersPing(display, window, 1, kWindowWaitMs) && AnswersPing(display, window, 2, kWindowWaitMs);
    std::ifstream mapsFile("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream maps;
    maps << mapsFile.rdbuf();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);
    XSetErrorHandler(previous);

    ASSERT_TRUE(shown);
    ASSERT_TRUE(idle);
    EXPECT_NE(maps.str().find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(maps.str().find("libQt6WebEngine"), std::string::npos);
    EXPECT_EQ(maps.str().find("libavfilter"), std::string::npos);
}

} // namespace
