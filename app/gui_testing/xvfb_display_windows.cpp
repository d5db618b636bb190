#include "app/gui_testing/xvfb_display.h"

#include <cstdlib>

namespace pellmora::testing_support {

// Wine draws the windows on the X display that its runner started and named
// in DISPLAY; there is nothing to start here.
XvfbDisplay::XvfbDisplay() {
  const char* display = std::getenv("DISPLAY");
  name_ = display ? display : "";
}

XvfbDisplay::~XvfbDisplay() = default;

}  // namespace pellmora::testing_support
