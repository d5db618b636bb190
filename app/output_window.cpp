#include "app/output_window.h"

namespace pellmora {

OutputWindow::OutputWindow()
    : wxFrame(nullptr, wxID_ANY, "Pellmora output", wxDefaultPosition,
              wxSize(700, 400)) {
  text_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                         wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
  Bind(wxEVT_CLOSE_WINDOW, &OutputWindow::onClose, this);
}

void OutputWindow::appendLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  // Invalid UTF-8 from a library must still show, so fall back to Latin-1.
  wxString shown = wxString::FromUTF8(text);
  if (shown.empty() && !text.empty())
    shown = wxString::From8BitData(text.data(), text.size());
  text_->AppendText(shown);
  if (!IsShown()) Show();
}

void OutputWindow::onClose(wxCloseEvent& event) {
  // Not destroyed here: the display keeps the window for the next text, and
  // it goes when the display does.
  event.Veto(event.CanVeto());
  if (whenClosed) {
    whenClosed();
  } else {
    Hide();
  }
}

}  // namespace pellmora
