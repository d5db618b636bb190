/*
 * Finds windows by title in the X server's window tree, waits for them to show or to close, and
 * asks them to close. Each public function opens its own connection to the default display and
 * closes it on return; if that fails, it returns false or 0. One recursive search serves them all,
 * and both waits share a loop that searches, sleeps until the server reports a change and searches
 * again.
 */
#include "app/gui_testing/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <memory>

namespace pellmora::testing_support {
namespace {

using DisplayHandle = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// The title's bytes are copied as they stand, whatever encoding the property names, because Xlib's
// buffer has to be freed here. A window without a title gives an empty string.
std::string titleOf(Display* display, Window window) {
  XTextProperty property;
  if (!XGetWMName(display, window, &property) || !property.value) return {};
  std::string title(reinterpret_cast<char*>(property.value), property.nitems);
  XFree(property.value);
  return title;
}

// Depth first over the window tree; 0 when nothing has the title.
Window find(Display* display, Window window, const std::string& title,
            bool mappedOnly) {
  XWindowAttributes attributes;
  // IsViewable asks more than being mapped: every ancestor must be mapped too, so a window inside
  // a hidden parent does not count.
  if (titleOf(display, window) == title &&
      XGetWindowAttributes(display, window, &attributes) &&
      (!mappedOnly || attributes.map_state == IsViewable)) {
    return window;
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    found = find(display, children[i], title, mappedOnly);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool windowShown(const std::string& title) {
  const DisplayHandle display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) return false;
  return find(display.get(), DefaultRootWindow(display.get()), title, true) !=
         0;
}

namespace {

// Waits on the X server's events until `done`, given the mapped window
// titled `title` or 0, holds; false after `guard`.
template <typename Done>
bool waitForWindows(const std::string& title, std::chrono::milliseconds guard,
                    Done done) {
  const DisplayHandle display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) return false;
  const Window root = DefaultRootWindow(display.get());
  // Every map and unmap below the root reports to us from here on, so none
  // is missed between a look and the wait.
  XSelectInput(display.get(), root, SubstructureNotifyMask);
  // XSelectInput only queues its request. XSync returns once the server has handled it, so the
  // selection is in force before the first search.
  XSync(display.get(), 0);
  const auto giveUp = std::chrono::steady_clock::now() + guard;
  // The queue must be empty before poll, since events Xlib has already read no longer make the
  // socket readable and the wait could sleep past them.
  while (!done(find(display.get(), root, title, true))) {
    while (XPending(display.get()) == 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          giveUp - std::chrono::steady_clock::now());
      // The time left is worked out before each poll, so waking early does not restart the guard:
      // 12000 ms into 30000, poll gets 18000. A negative timeout would make poll wait without end.
      if (left.count() <= 0) return false;
      pollfd connection{ConnectionNumber(display.get()), POLLIN, 0};
      ::poll(&connection, 1, static_cast<int>(left.count()));
    }
    XEvent event;
    XNextEvent(display.get(), &event);
  }
  return true;
}

}  // namespace

unsigned long waitForWindow(const std::string& title,
                            std::chrono::milliseconds guard) {
  // Holds the result of the latest search, so it is still 0 after a timeout.
  Window shown = 0;
  waitForWindows(title, guard, [&](Window found) {
    shown = found;
    return found != 0;
  });
  return shown;
}

// A title that is not shown at the start counts as closed, so wait for the window to appear first.
bool waitUntilClosed(const std::string& title) {
  return waitForWindows(title, std::chrono::seconds(30),
                        [](Window found) { return found == 0; });
}

// Sends the message a window manager sends for its close button, which leaves the program to do
// its own closing. True means that the message went out, not that the window has closed;
// waitUntilClosed() tells that.
bool askWindowToClose(const std::string& title) {
  const DisplayHandle display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) return false;
  const Window window =
      find(display.get(), DefaultRootWindow(display.get()), title, true);
  if (window == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", 0);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", 0));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), window, 0, NoEventMask, &event);
  XFlush(display.get());
  return true;
}

}  // namespace pellmora::testing_support
