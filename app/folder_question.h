// The question "+" asks about chosen folders of cores: add their core
// folders in their place, or keep them.
#pragma once

#include <wx/window.h>

#include "pipeline/folder_offer.h"

namespace pellmora {

// The window title of the question, by which tests find it.
inline constexpr const char* kFolderQuestionTitle = "Folder of cores";

// Asks modally over `parent`; true when the user chooses to add the core
// folders. Enter takes the offer's likely answer, Escape keeps the folder.
bool askToAddCoreFolders(wxWindow* parent, const FolderOffer& offer);

}  // namespace pellmora
