// A private X display for one test process: starts Xvfb on a free display
// number (Xvfb picks it and reports it through -displayfd) and points
// DISPLAY at it, so that test processes running in parallel never share one.
#pragma once

#include <sys/types.h>

#include <string>

namespace pellmora::testing_support {

class XvfbDisplay {
 public:
  // Starts Xvfb and sets DISPLAY; throws std::runtime_error when it fails.
  XvfbDisplay();
  ~XvfbDisplay();  // stops Xvfb
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
};

}  // namespace pellmora::testing_support
