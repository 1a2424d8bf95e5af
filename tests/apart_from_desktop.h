// A test program that makes a Qt application, run from a terminal of a desktop session, would show
// its windows on the user's screen and talk to the user's session and accessibility buses. It
// calls RunApartFromTheDesktop() first in main(), before the application is made: it then runs on
// the X server the test command started for the tests (DIDO_TEST_DISPLAY) or, without one, on
// Qt's offscreen platform, with no session bus, whoever started it and from wherever.

#pragma once

#include <cstdlib>
#include <initializer_list>

inline void RunApartFromTheDesktop()
{
    if (const char* own = std::getenv("DIDO_TEST_DISPLAY"); own != nullptr && *own != '\0') {
        setenv("DISPLAY", own, 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        unsetenv("DISPLAY");
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The desktop's compositor, session manager, theme and accessibility bus, and its proxy (the
    // viewer's network check would go through it: the tests ask only this machine).
    for (const char* name : {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER", "QT_QPA_PLATFORMTHEME",
                             "AT_SPI_BUS_ADDRESS", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "http_proxy", "HTTP_PROXY",
                             "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        unsetenv(name);
    // Nothing is ever a socket below /dev/null: a connection to this bus fails at once, and libdbus
    // does not go on to find the user's bus or start one for the display.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
}
