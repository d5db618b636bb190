#include "app/my_app.h"

#include <wx/log.h>
#include <wx/msgdlg.h>

#include <chrono>
#include <cstdlib>
#include <exception>

#include "app/pellmora.h"
#include "common/lock_file.h"
#include "common/output.h"
#include "common/temporary_file.h"

namespace pellmora {

bool MyApp::OnInit() {
  // wx's default log target would turn every message into a modal box.
  delete wxLog::SetActiveTarget(new wxLogStderr());
  try {
    output_ = std::make_unique<OutputDisplay>();
  } catch (const std::exception& failure) {
    const std::string reason =
        std::string("Pellmora cannot start: ") + failure.what();
    printErrorLine(reason);
    wxMessageBox(wxString::FromUTF8(reason), "Pellmora", wxOK | wxICON_ERROR);
    return false;
  }
  try {
    auto* frame = new Pellmora(nullptr, "Pellmora");
    frame->whenDestroyed = [this] { endProgram(0); };
    SetTopWindow(frame);
    frame->Show(true);
  } catch (const std::exception& failure) {
    printErrorLine(std::string("Pellmora cannot start: ") + failure.what());
    output_->setWhenClosed([this] { endProgram(1); });
  }
  return true;
}

void MyApp::endProgram(int status) {
  // finish() flushes the streams into the window and the terminal copy; a
  // further flush could block on a stalled terminal, so none follows.
  if (output_) output_->finish(std::chrono::seconds(1));
  // Ending at once abandons the run in progress, and with it its files and
  // the lock file of the folder it stitches.
  removeLiveTemporaries();
  removeHeldLockFiles();
  std::_Exit(status);
}

}  // namespace pellmora
