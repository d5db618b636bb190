// What a window manager would do, for tests under a bare Xvfb: find a
// top-level window by its title and ask it to close (the close box).
// Kept apart because Xlib's macros (Status, None) break other headers.
#pragma once

#include <string>

namespace pellmora::testing_support {

// Whether a window titled exactly `title` is mapped on the DISPLAY.
bool windowShown(const std::string& title);

// Waits, on the X server's events, until a window titled exactly `title` is
// mapped, and returns its id; 0 when none is within 30 seconds (a guard).
unsigned long waitForWindow(const std::string& title);

// Sends WM_DELETE_WINDOW to the window titled `title`, as a close box does.
// Returns false when there is no such window.
bool askWindowToClose(const std::string& title);

}  // namespace pellmora::testing_support
