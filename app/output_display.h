// Connects the output redirection to the output window: lines read on the
// redirection's thread are handed to the GUI thread, which opens the window
// on the first text and appends every later line in the order written.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/output_redirect.h"
#include "app/output_window.h"

namespace pellmora {

class OutputDisplay {
 public:
  // Switches the redirection on. Needs the wx application object; call on
  // the GUI thread. Throws std::system_error like OutputRedirect.
  OutputDisplay();
  ~OutputDisplay();  // redirection off, window closed
  OutputDisplay(const OutputDisplay&) = delete;
  OutputDisplay& operator=(const OutputDisplay&) = delete;

  // The output window, or nullptr while nothing has been written.
  OutputWindow* window() const { return shown_->window; }

  // What closing the output window does (see OutputWindow::whenClosed).
  void setWhenClosed(std::function<void()> action);

  // Switches the redirection off; the terminal gets up to `grace` to take
  // its copy of what was written.
  void finish(std::chrono::milliseconds grace);

 private:
  struct Shown {
    OutputWindow* window = nullptr;
    std::function<void()> whenClosed;
  };
  static void show(Shown& shown, const std::vector<std::string>& lines);

  // Shared with the callbacks queued for the GUI thread, which do nothing
  // once the display is gone.
  std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
  OutputRedirect redirect_;
};

}  // namespace pellmora
