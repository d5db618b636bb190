// The question "+" asks about a chosen folder of cores: add its core
// folders in its place, or keep it.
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
