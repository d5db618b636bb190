/*
 * Drives the main window's "+" and "Select Scale" buttons through real modal choosers and checks
 * what reaches the folder list and the scale field. A ChooserUser has to exist before the button
 * is pressed, because the press returns only once the chooser has closed; a Qt timer fires inside
 * that modal loop and answers the dialog. The tests then read the user's notes and the window's
 * state. The last test builds both dialogs directly and checks their options without running them.
 */
#include "app/choosers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <fstream>
#include <memory>

#include "app/gui_testing/gui_support.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::press;

// Plays the user of the next chooser: once its modal loop runs, notes what
// it finds and runs `act` on the dialog, which must accept or reject it.
class ChooserUser {
 public:
  // Starts looking at once, so construct it just before the press. The state is shared with the
  // timer callbacks, which may still be pending when this object is gone.
  explicit ChooserUser(Pellmora* window, std::function<void(QFileDialog&)> act)
      : state_(std::make_shared<State>()) {
    state_->window = window;
    state_->act = std::move(act);
    look(state_);
  }
  // A callback that is still pending sees the flag and returns without setting a new timer, so
  // this user cannot answer a chooser opened later.
  ~ChooserUser() { state_->stopped = true; }

  // Compares the pointer with null and nothing more: by the time a test asks, the press has
  // returned and the dialog may no longer exist.
  bool sawChooser() const { return state_->dialog != nullptr; }
  bool windowWasDisabled() const { return state_->windowDisabled; }
  QString directory() const { return state_->directory; }

 private:
  struct State {
    Pellmora* window;
    std::function<void(QFileDialog&)> act;
    QFileDialog* dialog = nullptr;
    bool windowDisabled = false;
    QString directory;
    bool stopped = false;
  };

  // Sets a 10 ms one-shot timer that sets itself again until a file dialog is the active modal
  // widget. The lambda's copy of the pointer keeps the state alive between rounds.
  static void look(const std::shared_ptr<State>& state) {
    QTimer::singleShot(10, [state] {
      if (state->stopped) return;
      auto* dialog =
          qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      // Null both when nothing is modal yet and when the modal widget is some other kind of
      // dialog; either way it tries again.
      if (!dialog) return look(state);
      // The notes are taken before `act` runs, since `act` ends the dialog and with it the time in
      // which the main window is disabled.
      state->dialog = dialog;
      state->windowDisabled = !state->window->IsEnabled();
      state->directory = dialog->directory().absolutePath();
      state->act(*dialog);
    });
  }

  std::shared_ptr<State> state_;
};

void cancel(QFileDialog& dialog) { dialog.reject(); }

// Types the names into the chooser's name field, as a user may, and accepts.
std::function<void(QFileDialog&)> choose(const QString& typedNames) {
  // The names are captured by value because the function runs later, from the timer.
  return [typedNames](QFileDialog& dialog) {
    // "fileNameEdit" is the object name of the field in Qt's own widget dialog, so this lookup
    // depends on the chooser not being a native one.
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typedNames);
    // accept() is protected in QFileDialog but public in QDialog; the cast makes it callable, and
    // the virtual call still lands in QFileDialog.
    static_cast<QDialog&>(dialog).accept();  // QFileDialog's checks apply
  };
}

class Choosers : public testing_support::MainWindowTest {
 protected:
  // A path under BrowsePath as the chooser returns it: UTF-8, with "/"
  // between the names on every system.
  std::string inBrowse(const std::string& name) {
    return generic(browse_ / pathFromUtf8(name));
  }
  static std::string generic(const fs::path& path) {
    // u8string holds char8_t, which does not convert to std::string, so the bytes are copied over
    // unchanged.
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
  }
  void makeBrowseFolders(const std::vector<std::string>& names) {
    for (const std::string& name : names)
      fs::create_directories(browse_ / pathFromUtf8(name));
  }
};

// Starting from old1, C2, the choice C3, C1, C2 gives C3, C1, C2, old1, C2: the typed order is
// kept, and the C2 listed earlier neither moves nor blocks the new one.
TEST_F(Choosers, ThreeChosenFoldersGoOnTopInTheirOrder) {
  makeBrowseFolders({"C1", "C2", "C3"});
  window_->listFolders({"/cores/old1"}, window_->cont->GetCount());
  window_->listFolders({inBrowse("C2")}, window_->cont->GetCount());
  ChooserUser user(window_, choose("\"C3\" \"C1\" \"C2\""));
  press(window_->myPanel, "+");
  ASSERT_TRUE(user.sawChooser());
  EXPECT_TRUE(user.windowWasDisabled());
  EXPECT_TRUE(window_->IsEnabled());
  EXPECT_EQ(user.directory().toStdString(), generic(browse_));
  EXPECT_EQ(
      window_->listedFolders(),
      (std::vector<std::string>{inBrowse("C3"), inBrowse("C1"), inBrowse("C2"),
                                "/cores/old1", inBrowse("C2")}));
}

// Names with letters outside the system's code page reach the list, and
// from there the stages, as they are.
TEST_F(Choosers, FolderNamesInOtherLettersAreListedUnchanged) {
  makeBrowseFolders({"Kern Ø-12 déjà vu", "コア 7"});
  ChooserUser user(window_,
                   choose(QString::fromUtf8("\"Kern Ø-12 déjà vu\" \"コア 7\"")));
  press(window_->myPanel, "+");
  ASSERT_TRUE(user.sawChooser());
  EXPECT_EQ(window_->listedFolders(),
            (std::vector<std::string>{inBrowse("Kern Ø-12 déjà vu"),
                                      inBrowse("コア 7")}));
  // Turning the listed text back into a path must find the folder on disk, which a lossy
  // conversion would break.
  for (const std::string& folder : window_->listedFolders()) {
    EXPECT_TRUE(fs::is_directory(pathFromUtf8(folder))) << folder;
  }
}

TEST_F(Choosers, SecondScaleChoiceReplacesTheFirst) {
  std::ofstream(browse_ / "scale.png") << "x";
  std::ofstream(browse_ / "ruler.txt") << "x";  // any file, not only images
  // In the second round the path and the field must hold ruler.txt alone, with nothing left of
  // scale.png.
  for (const std::string name : {"scale.png", "ruler.txt"}) {
    ChooserUser user(window_, choose(QString::fromStdString(name)));
    press(window_->myPanel, "Select Scale");
    ASSERT_TRUE(user.sawChooser());
    EXPECT_TRUE(user.windowWasDisabled());
    EXPECT_EQ(window_->scalePath(), inBrowse(name));
    EXPECT_EQ(window_->scaleControl->GetValue(), inBrowse(name));
  }
}

TEST_F(Choosers, CancelChangesNothing) {
  makeBrowseFolders({"C1"});
  std::ofstream(browse_ / "scale.png") << "x";
  window_->listFolders({"/cores/old"}, window_->cont->GetCount());
  {
    // Chooses a scale first, so that the cancelled choosers below have a path to leave alone.
    ChooserUser user(window_, choose("scale.png"));
    press(window_->myPanel, "Select Scale");
  }
  for (const char* button : {"+", "Select Scale"}) {
    ChooserUser user(window_, cancel);
    press(window_->myPanel, button);
    ASSERT_TRUE(user.sawChooser()) << button;
    EXPECT_EQ(window_->listedFolders(), std::vector<std::string>{"/cores/old"});
    EXPECT_EQ(window_->scalePath(), inBrowse("scale.png"));
    EXPECT_EQ(window_->scaleControl->GetValue(), inBrowse("scale.png"));
  }
}

TEST_F(Choosers, WithoutBrowsePathNothingOpens) {
  rebuild("[General]\n[Processing]\nCoreCount = 1\n");
  window_->listFolders({"/cores/old"}, window_->cont->GetCount());
  for (const char* button : {"+", "Select Scale"}) {
    // No chooser is expected; should one open after all, `cancel` closes it, and the test fails
    // instead of hanging in the modal loop.
    ChooserUser user(window_, cancel);
    press(window_->myPanel, button);
    EXPECT_FALSE(user.sawChooser()) << button;
  }
  EXPECT_EQ(window_->listedFolders(), std::vector<std::string>{"/cores/old"});
  EXPECT_EQ(window_->scalePath(), "");
  // One line for each of the two presses, both naming the setting.
  const std::vector<std::string> lines = printedLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("failed"), std::string::npos) << line;
    EXPECT_NE(line.find("BrowsePath"), std::string::npos) << line;
  }
}

TEST(ChooserDialogs, AreQtsOwnDialogsInTheirModes) {
  getExistingDirectories folders;
  EXPECT_TRUE(folders.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(folders.fileMode(), QFileDialog::Directory);
  EXPECT_TRUE(folders.testOption(QFileDialog::ShowDirsOnly));
  EXPECT_EQ(folders.findChild<QTreeView*>()->selectionMode(),
            QAbstractItemView::ExtendedSelection);

  getExistingFiles files;
  EXPECT_TRUE(files.testOption(QFileDialog::DontUseNativeDialog));
  EXPECT_EQ(files.fileMode(), QFileDialog::ExistingFile);
  EXPECT_FALSE(files.testOption(QFileDialog::ShowDirsOnly));
}

}  // namespace
}  // namespace pellmora
