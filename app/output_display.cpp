#include "app/output_display.h"

#include <wx/app.h>

namespace pellmora {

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
  redirect_.finish();
  if (shown_->window) shown_->window->Destroy();
}

void OutputDisplay::setWhenClosed(std::function<void()> action) {
  shown_->whenClosed = std::move(action);
  if (shown_->window) shown_->window->whenClosed = shown_->whenClosed;
}

void OutputDisplay::finish(std::chrono::milliseconds grace) {
  redirect_.finish(grace);
}

void OutputDisplay::show(Shown& shown, const std::vector<std::string>& lines) {
  if (!shown.window) {
    shown.window = new OutputWindow();
    shown.window->whenClosed = shown.whenClosed;
  }
  shown.window->appendLines(lines);
}

}  // namespace pellmora
