/*
 * Builds a yes/no box from a FolderOffer; any result but Yes counts as keeping the folders.
 */
#include "app/folder_question.h"

#include <wx/msgdlg.h>

namespace pellmora {

bool askToAddCoreFolders(wxWindow* parent, const FolderOffer& offer) {
  wxMessageDialog question(
      parent, wxString::FromUTF8(offer.question), kFolderQuestionTitle,
      wxYES_NO | wxICON_QUESTION |
          (offer.addByDefault ? wxYES_DEFAULT : wxNO_DEFAULT));
  // Replaces the Yes and No captions; an offer of 1 gets the singular wording.
  question.SetYesNoLabels("&Add the core folders", offer.offered == 1
                                                       ? "&Keep the folder"
                                                       : "&Keep the folders");
  return question.ShowModal() == wxID_YES;
}

}  // namespace pellmora
