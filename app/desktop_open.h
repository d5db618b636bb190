// Opening a file or a folder the way the desktop does: a folder in the
// file manager, a picture in the picture viewer. wxLaunchDefaultApplication
// does it on every platform (xdg-open, ShellExecute, open).
#pragma once

#include <string>

namespace pellmora {

// Hands `path` to the desktop. Throws std::runtime_error naming it when the
// desktop has no program for it.
void openOnTheDesktop(const std::string& path);

}  // namespace pellmora
