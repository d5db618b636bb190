// A user's run over generated cores, through the real window with the mouse
// and the keyboard (xdotool on the test's own Xvfb): folders chosen in the
// chooser, a folder of cores offered as its core folders, "Start
// Processing" and "Scan for Problems" clicked, an entry clicked and
// double-clicked. What the user reads is checked through the widgets (the
// status bar, the list entries, the details line), and a screenshot of each
// state is kept in PELLMORA_SCREENSHOTS for a person to look at.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/statusbr.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "app/folder_question.h"
#include "app/gui_testing/gui_support.h"
#include "app/gui_testing/x11_windows.h"
#include "testing/child_process.h"
#include "testing/textured_core.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::runEventsUntil;
using testing_support::waitForWindow;

// Runs xdotool with `words` and waits for it.
void xdotool(std::vector<std::string> words) {
  words.insert(words.begin(), "xdotool");
  ASSERT_EQ(ChildProcess(words).wait(), 0);
}

// Moves the mouse to the middle of `control` (or of its row `row` for a
// list) and clicks `clicks` times.
void clickOn(wxWindow* control, int clicks = 1, int row = -1) {
  const wxRect where = control->GetScreenRect();
  const int y = row < 0 ? where.y + where.height / 2 : where.y + 12 + 22 * row;
  xdotool({"mousemove", std::to_string(where.x + where.width / 2),
           std::to_string(y), "click", "--repeat", std::to_string(clicks),
           "--delay", "80", "1"});
}

// Frames of `count` positions cut from one textured core, each `step`
// columns and `drop` rows after the one before.
std::vector<cv::Mat> frames(int count, int step, int drop, int seed) {
  const cv::Size frame(360, 240);
  const cv::Mat core = texturedCore(
      {frame.width + step * count, frame.height + drop * count}, seed, 900);
  std::vector<cv::Mat> cut;
  for (int i = 0; i < count; ++i) {
    cut.push_back(core(cv::Rect({step * i, drop * i}, frame)).clone());
  }
  return cut;
}

class WindowRun : public testing_support::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    const char* shots = std::getenv("PELLMORA_SCREENSHOTS");
    shots_ = shots ? fs::path(shots) : root_ / "screenshots";
    fs::create_directories(shots_);
    fs::create_directories(root_ / "archives");
    std::ofstream(root_ / "config.ini.run")
        << "[General]\nBrowsePath = " << browse_.string()
        << "\nArchivePath = " << (root_ / "archives").string()
        << "\nQcPicture = True\n[Processing]\nCoreCount = 1\n[Zerene]\n"
        << "TemplateFile = " PELLMORA_SAMPLE_TEMPLATE "\nLaunchPath = '"
        << PELLMORA_TEST_STACKER << "' -batch {{script}}\n";
    std::ifstream config(root_ / "config.ini.run");
    rebuild(std::string(std::istreambuf_iterator<char>(config), {}),
            StageWorkers::Start);
    window_->openPath = [this](const std::string& path) {
      opened_.push_back(path);
    };
  }

  std::string core(const std::string& name) const {
    return (browse_ / name).string();
  }
  void writeFrames(const fs::path& folder, const std::vector<cv::Mat>& cut) {
    fs::create_directories(folder);
    for (std::size_t i = 0; i < cut.size(); ++i) {
      cv::imwrite((folder / ("f" + std::to_string(i + 1) + ".jpg")).string(),
                  cut[i]);
    }
  }

  // Moves the output window beside the main window, as a user whose window
  // manager opened it over the list would.
  void uncover() {
    if (output_->window()) output_->window()->Move(730, 0);
    window_->Refresh();
    // Xvfb keeps no copy of covered windows: let them repaint.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    runEventsUntil([&] { return std::chrono::steady_clock::now() > until; });
  }

  // Saves what the screen shows as <name>.png.
  void screenshot(const std::string& name) {
    uncover();
    const fs::path file = shots_ / (name + ".png");
    ASSERT_EQ(ChildProcess({"import", "-window", "root", file.string()}).wait(),
              0);
  }

  std::string status() const {
    return std::string(window_->GetStatusBar()->GetStatusText().utf8_str());
  }
  std::string entry(const std::string& folder) const {
    const std::vector<std::string> listed = window_->listedFolders();
    const auto at = std::find(listed.begin(), listed.end(), folder);
    if (at == listed.end()) return "not listed";
    return std::string(
        window_->cont->GetString(static_cast<unsigned>(at - listed.begin()))
            .utf8_str());
  }
  int row(const std::string& folder) const {
    const std::vector<std::string> listed = window_->listedFolders();
    return static_cast<int>(std::find(listed.begin(), listed.end(), folder) -
                            listed.begin());
  }

  // Clicks "+" and, once the chooser shows, types `names` and Enter, as a
  // user does; `thenAnswer` runs on the helper thread after that.
  void chooseWithTheMouse(const std::string& names,
                          const std::function<void()>& thenAnswer = {}) {
    std::atomic<bool> done{false};
    std::thread user([&] {
      const unsigned long chooser = waitForWindow("Find Directory");
      if (chooser != 0) {
        xdotool(
            {"windowfocus", "--sync", std::to_string(chooser), "type", names});
        xdotool({"key", "Return"});
        if (thenAnswer) thenAnswer();
      }
      done = true;
    });
    clickOn(testing_support::findButton(window_->myPanel, "+"));
    EXPECT_TRUE(runEventsUntil([&] { return done.load(); }));
    user.join();
    // The chooser and any question have closed once the list has the entries.
    runEventsUntil([&] { return window_->IsEnabled(); });
  }

  // What the user does once the chooser has closed: waits for the question
  // about folders of cores, keeps a screenshot of it when `shot` is named,
  // and presses `key`.
  std::function<void()> answer(const std::string& key,
                               const std::string& shot) {
    return [this, key, shot] {
      const unsigned long question = waitForWindow(kFolderQuestionTitle);
      if (question == 0) return;
      ++asked_;
      if (!shot.empty()) {
        // Time for the question to be drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ChildProcess(
            {"import", "-window", "root", (shots_ / (shot + ".png")).string()})
            .wait();
      }
      xdotool({"windowfocus", "--sync", std::to_string(question), "key", key});
    };
  }

  fs::path shots_;
  std::vector<std::string> opened_;
  std::atomic<int> asked_{0};
};

TEST_F(WindowRun, TellsWhatRunsWhatBecameOfEachCoreAndWhy) {
  writeFrames(core("Good"), frames(3, 240, 0, 1));
  writeFrames(core("Suspect"), frames(3, 240, 30, 2));  // a 12.5 % drop
  writeFrames(core("Failing"), frames(3, 240, 0, 3));
  std::ofstream(core("Failing") + "/f3.jpg", std::ios::trunc).close();
  const std::vector<cv::Mat> positions = frames(2, 240, 0, 4);
  for (int s = 0; s < 2; ++s) {
    const fs::path stack = core("Stack") + "/S" + std::to_string(s + 1);
    fs::create_directories(stack);
    cv::Mat blurred;
    cv::GaussianBlur(positions[s], blurred, {9, 9}, 0);
    cv::imwrite((stack / "e1.jpg").string(), positions[s]);
    cv::imwrite((stack / "e2.jpg").string(), blurred);
  }
  fs::create_directories(core("Empty"));
  writeFrames(core("Parent") + "/P1", frames(2, 240, 0, 5));
  writeFrames(core("Parent") + "/P2", frames(2, 240, 0, 6));
  screenshot("1-start");

  // The stack core holds no .jpg images of its own: the window asks, and
  // the user keeps it, to be stacked.
  chooseWithTheMouse("\"Good\" \"Suspect\" \"Failing\" \"Stack\" \"Empty\"",
                     answer("alt+k", ""));
  EXPECT_EQ(
      window_->listedFolders(),
      (std::vector<std::string>{core("Good"), core("Suspect"), core("Failing"),
                                core("Stack"), core("Empty")}));
  // A folder of cores: the window says so at once and offers its cores.
  chooseWithTheMouse("Parent", answer("alt+a", "2-folder-of-cores-question"));
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(window_->listedFolders().at(0), core("Parent") + "/P1");
  EXPECT_EQ(window_->listedFolders().at(1), core("Parent") + "/P2");
  EXPECT_EQ(status(),
            "Listed their core folders in place of the folders of cores");
  EXPECT_FALSE(fs::exists(core("Parent") + "/stack.xml"));
  screenshot("3-listed");

  clickOn(testing_support::findButton(window_->myPanel, "Start Processing"));
  ASSERT_TRUE(runEventsUntil([&] {
    return status().find("Stitching") != std::string::npos ||
           status().rfind("Done:", 0) == 0;
  })) << status();
  screenshot("4-running");
  // Seven cores stitched one after another on a busy machine: a guard of
  // its own, within the test's time limit.
  ASSERT_TRUE(runEventsUntil([&] { return status().rfind("Done:", 0) == 0; },
                             std::chrono::seconds(90)))
      << status();
  screenshot("5-done");

  EXPECT_EQ(status().substr(0, status().find(" (")),
            "Done: 7 cores — 4 stitched, 1 suspect, 2 failed; 6 archived");
  EXPECT_NE(status().find(". Failed: Failing, Empty. Suspect: Suspect "
                          "(double-click a core to open its QC picture)"),
            std::string::npos)
      << status();
  const std::string dash = "  —  ";
  for (const std::string& name : {"Good", "Stack", "Parent/P1", "Parent/P2"}) {
    EXPECT_EQ(entry(core(name)), "✓ stitched; archived" + dash + core(name));
  }
  EXPECT_EQ(entry(core("Suspect")),
            "suspect: 2 of 2 pairs suspect; archived" + dash + core("Suspect"));
  EXPECT_EQ(entry(core("Empty")),
            "failed: no .jpg images" + dash + core("Empty"));
  EXPECT_EQ(entry(core("Failing")).rfind("failed: pair 2 of 2 failed: ", 0), 0u)
      << entry(core("Failing"));
  EXPECT_FALSE(fs::exists(core("Good") + "/stack.xml"));
  EXPECT_TRUE(fs::exists(core("Stack") + "/stack.xml"));

  // The failing core's details: the reason, the files and the pair.
  uncover();
  clickOn(window_->cont, 1, row(core("Failing")));
  ASSERT_TRUE(runEventsUntil([&] {
    return window_->details->GetValue().StartsWith(core("Failing") + ":");
  }));
  const std::string details(window_->details->GetValue().utf8_str());
  EXPECT_NE(details.find("Image: " + core("Failing") + "/Failing.tiff"),
            std::string::npos)
      << details;
  EXPECT_NE(details.find("Log: " + core("Failing") + "/Failing_log.txt"),
            std::string::npos);
  EXPECT_NE(details.find("QC picture: " + core("Failing") + "/Failing_qc.png"),
            std::string::npos);
  EXPECT_NE(details.find("pair 2 (f2.jpg and f3.jpg) failed: "),
            std::string::npos);
  screenshot("6-details-of-a-failed-core");

  // Enter on the suspect core (what a double click does) opens its QC
  // picture.
  clickOn(window_->cont, 1, row(core("Suspect")));
  ASSERT_TRUE(runEventsUntil([&] {
    return window_->details->GetValue().StartsWith(core("Suspect") + ":");
  }));
  xdotool({"key", "Return"});
  ASSERT_TRUE(runEventsUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_,
            std::vector<std::string>{core("Suspect") + "/Suspect_qc.png"});

  clickOn(testing_support::findButton(window_->myPanel, "Scan for Problems"));
  ASSERT_TRUE(runEventsUntil(
      [&] { return status().find("scanned") != std::string::npos; },
      std::chrono::seconds(60)))
      << status();
  EXPECT_EQ(status().substr(0, status().find(" (")),
            "Done: 7 cores scanned — 6 with problems");
  EXPECT_EQ(
      entry(core("Stack")),
      "✓ stitched; archived; scan: no problems found" + dash + core("Stack"));
  EXPECT_EQ(entry(core("Good")),
            "✓ stitched; archived; scan: 1 problem" + dash + core("Good"));
  screenshot("7-scanned");

  // The output window holds the Parts' lines only: the pair that failed is
  // the engine's one line, and nothing of the status or the entries.
  const std::vector<std::string> lines = printedLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("Error stitching ", 0) == 0;
                          }),
            1);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("—"), std::string::npos) << line;
    EXPECT_NE(line.rfind("Done:", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace pellmora
