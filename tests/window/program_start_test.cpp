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

// Whether the X server shows a top-level window of `pid` (by its _NET_WM_PID).
bool ShowsWindowOf(Display* display, pid_t pid)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool shown = false;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0)
        return false;
    for (unsigned int i = 0; i < count && !shown; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable)
            continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr && items == 1 && format == 32)
            shown = pid_t(*reinterpret_cast<unsigned long*>(data)) == pid;
        if (data != nullptr)
            XFree(data);
    }
    if (children != nullptr)
        XFree(children);
    return shown;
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

    const bool shown = QTest::qWaitFor([&] { return ShowsWindowOf(display, pid); }, kWindowWaitMs);
    QTest::qWait(500); // the work the window leaves to its event loop is done meanwhile
    std::ifstream mapsFile("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream maps;
    maps << mapsFile.rdbuf();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);
    XSetErrorHandler(previous);

    ASSERT_TRUE(shown);
    EXPECT_NE(maps.str().find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(maps.str().find("libQt6WebEngine"), std::string::npos);
    EXPECT_EQ(maps.str().find("libavfilter"), std::string::npos);
}

} // namespace
