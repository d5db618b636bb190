// The two choosers: Qt file dialogs in Qt's own widget form (never the
// platform's native dialog). They need the QApplication made at start-up.
#pragma once

#include <QFileDialog>

namespace pellmora {

// Chooses one or more folders (Shift and Ctrl extend the selection).
class getExistingDirectories : public QFileDialog {
 public:
  explicit getExistingDirectories(QWidget* parent = nullptr,
                                  const QString& caption = QString(),
                                  const QString& directory = QString(),
                                  const QString& filter = QString());
};

// Chooses exactly one existing file of any kind.
class getExistingFiles : public QFileDialog {
 public:
  explicit getExistingFiles(QWidget* parent = nullptr,
                            const QString& caption = QString(),
                            const QString& directory = QString(),
                            const QString& filter = QString());
};

// Runs `chooser` modally with every wx window disabled meanwhile, so that the
// main window takes no clicks (a second "+" would open a second chooser).
// Returns exec()'s result.
int runChooser(QFileDialog& chooser);

}  // namespace pellmora
