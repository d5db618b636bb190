// The application object: switches output redirection on, builds and shows
// the main window, and ends the program when the main window is destroyed.
#pragma once

#include <wx/app.h>

#include <memory>

#include "app/output_display.h"

namespace pellmora {

class MyApp : public wxApp {
 public:
  // Routes wx's log to standard error, switches output redirection on and
  // shows the main window. When the configuration stops start-up, shows the
  // reason in the output window, and the program ends with status 1 when the
  // user closes it. Returns false only when no output window can be had; the
  // reason has then been shown in a plain dialog.
  bool OnInit() override;

  // Ends the process with `status` at once, without waiting for workers:
  // the redirection is switched off first, so that the terminal still gets
  // the last lines.
  [[noreturn]] void endProgram(int status);

 private:
  std::unique_ptr<OutputDisplay> output_;
};

}  // namespace pellmora
