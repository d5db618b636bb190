/*
 * Builds two Qt file dialogs, one that can take several folders and one that takes a single file,
 * and runs either of them modally. The constructors make all the settings, so a caller only
 * constructs a dialog, hands it to runChooser and then reads the selection from it.
 */
#include "app/choosers.h"

#include <wx/utils.h>

#include <QListView>
#include <QTreeView>

namespace pellmora {
namespace {

// The first view of its class among the dialog's descendants, as
// findChildren lists them.
template <typename View>
void allowExtendedSelection(QFileDialog& dialog) {
  const QList<View*> views = dialog.findChildren<View*>();
  if (!views.isEmpty()) {
    views.first()->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
}

}  // namespace

getExistingDirectories::getExistingDirectories(QWidget* parent,
                                               const QString& caption,
                                               const QString& directory,
                                               const QString& filter)
    : QFileDialog(parent, caption, directory, filter) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly, true);
  // These calls must come last: the views exist only in Qt's widget form, and setFileMode sets
  // their selection mode itself, which would undo the extended one.
  allowExtendedSelection<QListView>(*this);
  allowExtendedSelection<QTreeView>(*this);
}

getExistingFiles::getExistingFiles(QWidget* parent, const QString& caption,
                                   const QString& directory,
                                   const QString& filter)
    : QFileDialog(parent, caption, directory, filter) {
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::ExistingFile);
  setOption(QFileDialog::ShowDirsOnly, false);
}

int runChooser(QFileDialog& chooser) {
  // Lasts for this scope, so the windows are enabled again as soon as exec() has returned.
  wxWindowDisabler disableWxWindows;
  return chooser.exec();
}

}  // namespace pellmora
