/*
 * Converts the UTF-8 path for wx and turns a false result into an exception.
 */
#include "app/desktop_open.h"

#include <wx/utils.h>

#include <stdexcept>

namespace pellmora {

void openOnTheDesktop(const std::string& path) {
  if (!wxLaunchDefaultApplication(wxString::FromUTF8(path))) {
    throw std::runtime_error("the desktop cannot open " + path);
  }
}

}  // namespace pellmora
