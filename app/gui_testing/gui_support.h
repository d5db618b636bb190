// Helpers for the window tests: running events until something has happened,
// pressing controls the way a click does, and a fixture that builds the main
// window in a temporary working folder with its own config.ini.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/output_display.h"
#include "app/pellmora.h"
#include "testing/temporary_folder.h"

namespace pellmora::testing_support {

// Runs wx and Qt events until `done` holds; false if it never does (a guard
// against a hanging suite, not a measure of speed).
bool runEventsUntil(const std::function<bool()>& done,
                    std::chrono::seconds guard = std::chrono::seconds(30));

// The button labelled `label` among the children of `parent`, or nullptr.
wxButton* findButton(wxWindow* parent, const wxString& label);

// Sends the click event of the button labelled `label`, as a click does.
void press(wxWindow* parent, const wxString& label);

// Sets `box` to `checked` and sends its event, as a click does.
void click(wxCheckBox* box, bool checked);

// Everything left in `queue`, in order.
std::vector<std::string> drain(StageQueue& queue);

class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // config.ini of the default build: a BrowsePath and a CoreCount.
  std::string defaultConfig() const;
  // Replaces the window with one built from `configText`.
  void rebuild(const std::string& configText,
               StageWorkers stageWorkers = StageWorkers::Hold);

  // A folder under the test's folder holding empty files `files`.
  std::string makeFolder(const std::string& name,
                         const std::vector<std::string>& files = {});

  // The lines the output window has received since the last call; waits
  // until everything written before the call has arrived.
  std::vector<std::string> printedLines();

  // Runs events until the output window shows a line that begins with
  // `start`; false if it never does.
  bool waitForLineStarting(const std::string& start);

  TemporaryFolder folder_;
  const std::filesystem::path root_ =
      folder_.path();             // the working folder of the test
  std::filesystem::path browse_;  // BrowsePath of the default config
  std::unique_ptr<OutputDisplay> output_;
  Pellmora* window_ = nullptr;

 private:
  std::vector<std::string> shownLines() const;

  std::filesystem::path startFolder_;
  std::size_t linesSeen_ = 0;
  int marks_ = 0;
};

}  // namespace pellmora::testing_support
