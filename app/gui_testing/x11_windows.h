// What a window manager would do, for tests under a bare Xvfb: find a
// top-level window by its title and ask it to close (the close box).
// Kept apart because Xlib's macros (Status, None) break other headers.
#pragma once

#include <chrono>
#include <string>

namespace pellmora::testing_support {

// Whether a window titled exactly `title` is mapped on the DISPLAY.
bool windowShown(const std::string& title);

// Waits, on the X server's events, until a window titled exactly `title` is
// mapped, and returns its id; 0 when none is within `guard`.
unsigned long waitForWindow(
    const std::string& title,
    std::chrono::milliseconds guard = std::chrono::seconds(30));

// Waits, on the X server's events, until no window titled exactly `title` is
// mapped; false when one still is after 30 seconds (a guard).
bool waitUntilClosed(const std::string& title);

// Sends WM_DELETE_WINDOW to the window titled `title`, as a close box does.
// Returns false when there is no such window.
bool askWindowToClose(const std::string& title);

}  // namespace pellmora::testing_support
