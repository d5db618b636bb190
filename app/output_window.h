// The output window: a frame of its own showing, line after line, everything
// the program writes to standard output and standard error.
#pragma once

#include <wx/frame.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace pellmora {

class OutputWindow : public wxFrame {
 public:
  OutputWindow();

  // Appends `lines` at the end, each followed by a line break, and keeps the
  // end in view. GUI thread only.
  void appendLines(const std::vector<std::string>& lines);

  // The text shown so far.
  wxString text() const { return text_->GetValue(); }

  // What closing the window does; without it the window is hidden and comes
  // back with the next text, which keeps everything shown so far.
  std::function<void()> whenClosed;

 private:
  void onClose(wxCloseEvent& event);

  wxTextCtrl* text_;
};

}  // namespace pellmora
