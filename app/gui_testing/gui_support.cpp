/*
 * Implements the event pumping, simulated clicks and window fixture that the window tests share.
 * SetUp enters the temporary folder, creates the output display and then the main window; TearDown
 * undoes this in reverse. Tests act through press and click, whose handlers run before the call
 * returns, and read printed text through printedLines, which pumps events until a marker line has
 * arrived.
 */
#include "app/gui_testing/gui_support.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/tokenzr.h>

#include <QCoreApplication>
#include <chrono>
#include <fstream>

#include "common/output.h"
#include "common/path_text.h"

namespace fs = std::filesystem;

namespace pellmora::testing_support {

// Tests `done` before running any event, so a condition that already holds returns true at once.
// Both toolkits are pumped in each round.
bool runEventsUntil(const std::function<bool()>& done,
                    std::chrono::seconds guard) {
  const auto giveUp = std::chrono::steady_clock::now() + guard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    // With true, a Yield inside another Yield returns quietly instead of raising a wx assertion.
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    QCoreApplication::processEvents();
  }
  return true;
}

wxButton* findButton(wxWindow* parent, const wxString& label) {
  for (wxWindow* child : parent->GetChildren()) {
    auto* button = wxDynamicCast(child, wxButton);
    if (button && button->GetLabel() == label) return button;
  }
  return nullptr;
}

void press(wxWindow* parent, const wxString& label) {
  wxButton* button = findButton(parent, label);
  // A failed ASSERT leaves press alone; the calling test goes on.
  ASSERT_NE(button, nullptr) << label;
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

void click(wxCheckBox* box, bool checked) {
  // SetValue sends no event, so the handler learns of the change from the event built below.
  box->SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(checked ? 1 : 0);
  box->ProcessWindowEvent(event);
}

std::vector<std::string> drain(StageQueue& queue) {
  std::vector<std::string> paths;
  while (!queue.empty()) paths.push_back(queue.take());
  return paths;
}

void MainWindowTest::SetUp() {
  startFolder_ = fs::current_path();
  browse_ = root_ / "browse";
  fs::create_directories(browse_);
  // Must come before rebuild, so that the window finds config.ini in the working folder.
  fs::current_path(root_);
  output_ = std::make_unique<OutputDisplay>();
  rebuild(defaultConfig());
}

void MainWindowTest::TearDown() {
  delete window_;
  output_.reset();
  // Leaves the temporary folder before the member that owns it is destroyed.
  fs::current_path(startFolder_);
}

std::string MainWindowTest::defaultConfig() const {
  return "[General]\nBrowsePath = " + browse_.string() +
         "\n[Processing]\nCoreCount = 2\n";
}

void MainWindowTest::rebuild(const std::string& configText,
                             StageWorkers stageWorkers) {
  delete window_;
  // If the constructor below throws, TearDown then deletes a null pointer and not the old window a
  // second time.
  window_ = nullptr;
  std::ofstream(root_ / "config.ini") << configText;
  window_ = new Pellmora(nullptr, "Pellmora", stageWorkers);
  window_->Show(true);
}

std::string MainWindowTest::makeFolder(const std::string& name,
                                       const std::vector<std::string>& files) {
  const fs::path folder = root_ / pathFromUtf8(name);
  fs::create_directories(folder);
  for (const std::string& file : files) {
    std::ofstream(folder / pathFromUtf8(file)) << "x";
  }
  return utf8Text(folder);
}

std::vector<std::string> MainWindowTest::shownLines() const {
  std::vector<std::string> all;
  if (!output_->window()) return all;
  // Empty lines are kept as tokens, so that the positions counted in linesSeen_ stay right.
  wxStringTokenizer lines(output_->window()->text(), "\n", wxTOKEN_RET_EMPTY);
  while (lines.HasMoreTokens()) {
    all.push_back(std::string(lines.GetNextToken().utf8_str()));
  }
  return all;
}

std::vector<std::string> MainWindowTest::printedLines() {
  // The counter makes each mark unique, so an earlier mark cannot end the wait.
  const std::string mark = "-- mark " + std::to_string(++marks_) + " --";
  printLine(mark);
  std::vector<std::string> all;
  EXPECT_TRUE(runEventsUntil([&] {
    all = shownLines();
    return std::find(all.begin(), all.end(), mark) != all.end();
  })) << "the output window never showed "
      << mark;
  std::vector<std::string> fresh;
  for (std::size_t i = linesSeen_; i < all.size() && all[i] != mark; ++i) {
    fresh.push_back(all[i]);
  }
  // The extra one skips the mark: after two lines and a mark, linesSeen_ goes from 0 to 3, where
  // the next call starts.
  linesSeen_ += fresh.size() + 1;
  return fresh;
}

bool MainWindowTest::waitForLineStarting(const std::string& start) {
  return runEventsUntil([&] {
    for (const std::string& line : shownLines()) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  });
}

}  // namespace pellmora::testing_support
