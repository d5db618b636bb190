/*
 * Opens the output window when the first lines arrive and feeds it the later ones. The reader
 * thread merely queues a callback, and show runs on the GUI thread, which alone touches the
 * window.
 */
#include "app/output_display.h"

#include <wx/app.h>
#include <wx/display.h>

namespace pellmora {
namespace {

// To the right of the main window, or below it, where that fits on its
// display, so that neither window hides the other.
void placeBesideMainWindow(OutputWindow& window) {
  wxWindow* main = wxTheApp->GetTopWindow();
  if (!main || main == &window) return;
  const wxRect mainArea = main->GetScreenRect();
  const wxRect screen = wxDisplay(main).GetClientArea();
  const wxSize size = window.GetSize();
  // The first place that fits wins; if neither does, the window stays where it opened.
  for (const wxPoint place :
       {wxPoint(mainArea.GetRight() + 10, mainArea.GetTop()),
        wxPoint(mainArea.GetLeft(), mainArea.GetBottom() + 10)}) {
    if (screen.Contains(wxRect(place, size))) {
      window.Move(place);
      return;
    }
  }
}

}  // namespace

// shown_ is declared before redirect_, so it exists when the weak pointer is taken.
OutputDisplay::OutputDisplay()
    : redirect_([weak = std::weak_ptr<Shown>(shown_)](
                    std::vector<std::string> lines) {
        wxTheApp->CallAfter([weak, lines = std::move(lines)] {
          if (const std::shared_ptr<Shown> shown = weak.lock()) {
            show(*shown, lines);
          }
        });
      }) {}

OutputDisplay::~OutputDisplay() {
  // Joins the reader first, so no new callback is queued while the window goes.
  redirect_.finish();
  if (shown_->window) shown_->window->Destroy();
}

void OutputDisplay::setWhenClosed(std::function<void()> action) {
  shown_->whenClosed = std::move(action);
  // An open window gets the action now, a later one in show.
  if (shown_->window) shown_->window->whenClosed = shown_->whenClosed;
}

void OutputDisplay::finish(std::chrono::milliseconds grace) {
  redirect_.finish(grace);
}

void OutputDisplay::show(Shown& shown, const std::vector<std::string>& lines) {
  if (!shown.window) {
    shown.window = new OutputWindow();
    shown.window->whenClosed = shown.whenClosed;
    placeBesideMainWindow(*shown.window);
  }
  shown.window->appendLines(lines);
}

}  // namespace pellmora
