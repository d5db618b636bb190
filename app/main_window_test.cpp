/*
 * Checks the main window from start-up to closing: its controls and layout, the list buttons, the
 * check boxes, the stage queues, the gauge and the output window. Most tests fill the list
 * directly, press a button through the helpers and then compare the list, the queues or the
 * printed lines. Reading printed lines or waiting for a condition pumps the event loop, which is
 * what lets calls made on worker threads take effect in the window. Parameterised suites cover bad
 * configurations, deletions, queue routing and the ways to close.
 */
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <thread>

#include "app/gui_testing/gui_support.h"
#include "app/pellmora.h"
#include "common/output.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

using testing_support::click;
using testing_support::drain;
using testing_support::findButton;
using testing_support::press;
using testing_support::runEventsUntil;

class MainWindow : public testing_support::MainWindowTest {
 protected:
  // Inserts each item at the current count, that is at the end, so the list keeps the order and
  // the duplicates of `items`.
  void fillList(const std::vector<std::string>& items) {
    for (const std::string& item : items)
      window_->listFolders({item}, window_->cont->GetCount());
  }
  std::vector<std::string> listed() { return window_->listedFolders(); }
  // Screen coordinates, so that controls can be compared whatever their parents are.
  wxRect where(wxWindow* control) { return control->GetScreenRect(); }
  wxRect where(const wxString& buttonLabel) {
    return findButton(window_->myPanel, buttonLabel)->GetScreenRect();
  }
};

// The boxes and their copies in `settings` are checked separately, because the two could start out
// different. No output window exists, as nothing has been printed yet.
TEST_F(MainWindow, StartsEmptyWithTheDefaultBoxes) {
  EXPECT_EQ(window_->GetTitle(), "Pellmora");
  EXPECT_EQ(window_->cont->GetCount(), 0u);
  EXPECT_TRUE(window_->cont->HasFlag(wxLB_EXTENDED));
  EXPECT_FALSE(window_->cont->HasFlag(wxLB_SORT));
  EXPECT_FALSE(window_->maskBox->GetValue());
  EXPECT_FALSE(window_->verticalCore->GetValue());
  EXPECT_TRUE(window_->stackImages->GetValue());
  EXPECT_TRUE(window_->archiveImages->GetValue());
  EXPECT_FALSE(window_->settings.maskImages);
  EXPECT_FALSE(window_->settings.verticalCore);
  EXPECT_TRUE(window_->settings.stackImages);
  EXPECT_TRUE(window_->settings.archiveImages);
  EXPECT_EQ(window_->scaleControl->GetValue(), "");
  EXPECT_FALSE(window_->scaleControl->IsEditable());
  EXPECT_EQ(window_->scalePath(), "");
  EXPECT_FALSE(window_->progressGauge->IsShown());
  EXPECT_EQ(window_->progressGauge->GetRange(), 100);
  EXPECT_EQ(window_->progressGauge->GetValue(), 0);
  EXPECT_EQ(output_->window(), nullptr);
}

// wx keeps children in the order of their creation, which is also the order Tab follows, so
// creating a control elsewhere in the sequence changes this result. The list, the fields and the
// gauge are recognised by pointer, the other controls by label.
TEST_F(MainWindow, ControlsAreInTabOrder) {
  std::vector<wxString> order;
  for (wxWindow* child : window_->myPanel->GetChildren()) {
    order.push_back(child == window_->cont            ? "cont"
                    : child == window_->scaleControl  ? "scaleControl"
                    : child == window_->progressGauge ? "progressGauge"
                    : child == window_->details       ? "details"
                                                      : child->GetLabel());
  }
  EXPECT_EQ(order, (std::vector<wxString>{
                       "Clear All", "+", "-", "cont", "Select Scale",
                       "scaleControl", "Scan for Problems", "Start Processing",
                       "progressGauge", "Mask Images", "Vertical Core",
                       "Stack Images", "Achive Images", "details"}));
}

TEST_F(MainWindow, MenuHasExitWithAltX) {
  wxMenuBar* menuBar = window_->GetMenuBar();
  ASSERT_NE(menuBar, nullptr);
  ASSERT_EQ(menuBar->GetMenuCount(), 1u);
  EXPECT_EQ(menuBar->GetMenuLabel(0), "&File");
  wxMenu* file = menuBar->GetMenu(0);
  ASSERT_EQ(file->GetMenuItemCount(), 1u);
  wxMenuItem* exit = file->FindItemByPosition(0);
  EXPECT_EQ(exit->GetId(), wxID_EXIT);
  EXPECT_EQ(exit->GetItemLabelText(), "Exit");
  EXPECT_EQ(exit->GetHelp(), "Exit this simple sample");
  // GetAccel returns a new object that the caller owns.
  std::unique_ptr<wxAcceleratorEntry> accelerator(exit->GetAccel());
  ASSERT_NE(accelerator, nullptr);
  EXPECT_EQ(accelerator->GetFlags(), wxACCEL_ALT);
  EXPECT_EQ(accelerator->GetKeyCode(), 'X');
  ASSERT_NE(window_->GetStatusBar(), nullptr);
  EXPECT_EQ(window_->GetStatusBar()->GetFieldsCount(), 1);
}

// The strict comparisons demand a gap or at least no overlap between neighbours, without fixing
// exact positions, which depend on the theme and font. Only the list and the scale field have
// fixed measures.
TEST_F(MainWindow, LayoutKeepsToTheTopLeftAndCannotShrink) {
  // Buttons stacked left of the list; scale row, boxes and buttons below.
  EXPECT_LT(where("+").GetBottom(), where("-").GetTop());
  EXPECT_LT(where("-").GetBottom(), where("Clear All").GetTop());
  EXPECT_LT(where("+").GetRight(), where(window_->cont).GetLeft());
  EXPECT_EQ(where(window_->cont).GetSize(), wxSize(200, 200));
  EXPECT_LT(where(window_->cont).GetBottom(), where("Select Scale").GetTop());
  EXPECT_LT(where("Select Scale").GetRight(),
            where(window_->scaleControl).GetLeft());
  EXPECT_EQ(where(window_->scaleControl).GetWidth(), 400);
  // Walks down the column: each box must lie below the one before it, starting from the scale
  // field.
  wxWindow* above = window_->scaleControl;
  for (wxWindow* box : {static_cast<wxWindow*>(window_->maskBox),
                        static_cast<wxWindow*>(window_->verticalCore),
                        static_cast<wxWindow*>(window_->stackImages),
                        static_cast<wxWindow*>(window_->archiveImages)}) {
    EXPECT_LT(where(above).GetBottom(), where(box).GetTop()) << box->GetLabel();
    above = box;
  }
  EXPECT_LT(where(above).GetBottom(), where("Scan for Problems").GetTop());
  EXPECT_LT(where("Scan for Problems").GetRight(),
            where("Start Processing").GetLeft());

  const wxSize opening = window_->GetClientSize();
  // The size at opening is also the smallest one allowed, which the shrinking step at the end
  // relies on.
  EXPECT_EQ(window_->GetMinClientSize(), opening);
  const wxRect listBefore = where(window_->cont);
  window_->SetClientSize(opening + wxSize(300, 300));
  // Forces the sizers to run now; otherwise the list could appear unmoved merely because no layout
  // had happened yet.
  window_->myPanel->Layout();
  EXPECT_EQ(where(window_->cont), listBefore);  // nothing moves or grows
  // Asking for 100 by 100 must give the opening size again.
  window_->SetClientSize(wxSize(100, 100));
  EXPECT_EQ(window_->GetClientSize(), opening);
}

// One broken configuration. The label becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores; PrintTo makes a failure show it in place of raw bytes.
struct StartUpCase {
  const char* label;
  std::string config;
  friend void PrintTo(const StartUpCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class StartUpStops : public MainWindow,
                     public testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUpStops, BeforeAnyWindowExists) {
  // SetUp has already built a window from the valid default configuration; it has to go first, or
  // the search below would find it.
  delete window_;
  window_ = nullptr;
  EXPECT_THROW(rebuild(GetParam().config), ConfigError);
  // rebuild clears the pointer before constructing, so a throwing constructor leaves it null.
  EXPECT_EQ(window_, nullptr);
  // The null pointer alone would not show a half-built window still registered with wx, so the
  // toolkit's own list is searched as well.
  for (wxWindow* shown : wxTopLevelWindows) {
    EXPECT_EQ(dynamic_cast<Pellmora*>(shown), nullptr);
  }
}

// Each case spoils one thing: the section is absent, the key has another name, the number is 1.5,
// or a line is no setting at all although CoreCount itself is good.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpStops,
    testing::Values(
        StartUpCase{"NoProcessingSection", "[General]\nBrowsePath = .\n"},
        StartUpCase{"NoCoreCount", "[Processing]\nCores = 2\n"},
        StartUpCase{"CoreCountNotAWholeNumber",
                    "[Processing]\nCoreCount = 1.5\n"},
        StartUpCase{"MalformedLine", "[Processing]\nCoreCount = 2\njunk\n"}),
    [](const auto& info) { return info.param.label; });

// A spacer of 10 must be 10 by 0 in a horizontal sizer and 0 by 10 in a vertical one, so that it
// never widens the sizer across its direction. Proportion 0 keeps it from growing.
TEST(AddLinearSpacer, SpacesAlongTheSizersOwnDirection) {
  for (const auto& [orientation, size] :
       {std::pair{wxHORIZONTAL, wxSize(10, 0)},
        std::pair{wxVERTICAL, wxSize(0, 10)}}) {
    wxBoxSizer sizer(orientation);
    Pellmora::AddLinearSpacer(&sizer, 10);
    ASSERT_EQ(sizer.GetItemCount(), 1u);
    wxSizerItem* spacer = sizer.GetItem(static_cast<size_t>(0));
    EXPECT_TRUE(spacer->IsSpacer());
    EXPECT_EQ(spacer->GetSpacer(), size);
    EXPECT_EQ(spacer->GetProportion(), 0);
    EXPECT_EQ(spacer->GetFlag(), 0);
    EXPECT_EQ(spacer->GetBorder(), 0);
  }
}

// `selected` holds positions in the list a to e, and `left` is what must remain after the press.
struct DeleteCase {
  const char* label;
  std::vector<int> selected;
  std::vector<std::string> left;
  friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.label; }
};

class DeleteSelected : public MainWindow,
                       public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteSelected, LeavesTheOthersInOrder) {
  fillList({"a", "b", "c", "d", "e"});
  // In a list with extended selection each call adds to the selection, so several items end up
  // selected.
  for (int index : GetParam().selected) window_->cont->SetSelection(index);
  press(window_->myPanel, "-");
  EXPECT_EQ(listed(), GetParam().left);
}

// Positions shift as items go: with 1 and 3 selected, removing b first would leave e at position
// 3, yet d is the one that must go. The case {4, 0} selects in falling order to show that the
// order of selecting does not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteSelected,
    testing::Values(
        DeleteCase{"NothingSelected", {}, {"a", "b", "c", "d", "e"}},
        DeleteCase{"SecondAndFourth", {1, 3}, {"a", "c", "e"}},
        DeleteCase{"FirstAndLast", {4, 0}, {"b", "c", "d"}},
        DeleteCase{"All", {0, 1, 2, 3, 4}, {}}),
    [](const auto& info) { return info.param.label; });

TEST_F(MainWindow, ClearAllEmptiesTheList) {
  press(window_->myPanel, "Clear All");  // an empty list stays empty
  EXPECT_TRUE(listed().empty());
  fillList({"a", "b", "a"});
  // One selected item must not limit the button to that item.
  window_->cont->SetSelection(1);
  press(window_->myPanel, "Clear All");
  EXPECT_TRUE(listed().empty());
}

// The copies are atomics, separate from the widgets, so only the event handlers keep them in step.
TEST_F(MainWindow, CheckBoxCopiesFollowTheBoxes) {
  const std::vector<std::pair<wxCheckBox*, std::atomic<bool>*>> boxes{
      {window_->maskBox, &window_->settings.maskImages},
      {window_->verticalCore, &window_->settings.verticalCore},
      {window_->stackImages, &window_->settings.stackImages},
      {window_->archiveImages, &window_->settings.archiveImages}};
  for (const auto& [box, copy] : boxes) {
    // True, false, true covers both changes whichever state the box starts in.
    for (const bool checked : {true, false, true}) {
      click(box, checked);
      EXPECT_EQ(copy->load(), checked) << box->GetLabel();
    }
  }
}

// `target` and `other` are pointers to members of StageQueues, so one test body can check either
// direction of the routing: the queue that must fill and the one that must stay empty.
struct RoutingCase {
  const char* label;
  bool stackImages;
  StageQueue StageQueues::*target;
  StageQueue StageQueues::*other;
  friend void PrintTo(const RoutingCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class StartProcessing : public MainWindow,
                        public testing::WithParamInterface<RoutingCase> {};

TEST_P(StartProcessing, ShowsTheGaugeAndQueuesEveryPress) {
  // The first folder holds one file, the second nothing but a subfolder. The second is printed as
  // "[]", so subfolders do not count in that listing.
  const std::string first = makeFolder("C1", {"a.jpg"});
  const std::string second = makeFolder("C2");
  fs::create_directories(fs::path(second) / "S1");
  fillList({first, second});
  click(window_->stackImages, GetParam().stackImages);
  press(window_->myPanel, "Start Processing");
  EXPECT_TRUE(window_->progressGauge->IsShown());
  EXPECT_LT(where("Start Processing").GetRight(),
            where(window_->progressGauge).GetLeft());
  // A second press is not ignored: it queues both folders again, which makes four entries, and
  // prints the same four lines once more.
  press(window_->myPanel, "Start Processing");

  EXPECT_EQ(printedLines(),
            (std::vector<std::string>{"['a.jpg']", first, "[]", second,
                                      "['a.jpg']", first, "[]", second}));
  StageQueues& queues = window_->queues;
  // Draining gives the entries in the order they were put in, so this also checks that list order
  // is kept within each press.
  EXPECT_EQ(drain(queues.*GetParam().target),
            (std::vector<std::string>{first, second, first, second}));
  EXPECT_TRUE((queues.*GetParam().other).empty());
  EXPECT_TRUE(queues.ScanQueue.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, StartProcessing,
                         testing::Values(RoutingCase{"StackImagesChecked", true,
                                                     &StageQueues::StackQueue,
                                                     &StageQueues::StitchQueue},
                                         RoutingCase{"StackImagesUnchecked",
                                                     false,
                                                     &StageQueues::StitchQueue,
                                                     &StageQueues::StackQueue}),
                         [](const auto& info) { return info.param.label; });

// The folders are handled one after another. The first is printed and queued, the second fails
// because it was never created, and the third is not reached: three lines and one queued path.
// What was queued before the failure stays queued.
TEST_F(MainWindow, VanishedFolderStopsThePressThere) {
  const std::string first = makeFolder("First");
  const std::string vanished = (root_ / "Vanished").string();
  const std::string last = makeFolder("Last");
  fillList({first, vanished, last});
  press(window_->myPanel, "Start Processing");
  const std::vector<std::string> lines = printedLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[]");
  EXPECT_EQ(lines[1], first);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(lines[2].rfind("Start Processing failed: ", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find(vanished), std::string::npos) << lines[2];
  EXPECT_EQ(drain(window_->queues.StackQueue), std::vector<std::string>{first});
  // The window goes on working.
  press(window_->myPanel, "Clear All");
  EXPECT_TRUE(listed().empty());
}

// The two buttons differ on an empty list: the scan still prints its starting line, while
// processing prints nothing but does show the gauge.
TEST_F(MainWindow, EmptyListQueuesNothing) {
  press(window_->myPanel, "Scan for Problems");
  EXPECT_EQ(printedLines(), std::vector<std::string>{"Starting Scan"});
  press(window_->myPanel, "Start Processing");
  EXPECT_TRUE(window_->progressGauge->IsShown());
  // An empty result is meaningful here because printedLines first waits for its own mark, so a
  // late line would have been seen.
  EXPECT_TRUE(printedLines().empty());
  for (StageQueue* queue :
       {&window_->queues.ScanQueue, &window_->queues.StackQueue,
        &window_->queues.StitchQueue, &window_->queues.ArchiveQueue}) {
    EXPECT_TRUE(queue->empty());
  }
}

// The paths are queued just as they are listed, in list order and not sorted; the test creates no
// such folders. Unlike processing, a scan leaves the gauge hidden.
TEST_F(MainWindow, ScanForProblemsQueuesEveryListedFolder) {
  fillList({"/cores/B", "/cores/A"});
  window_->cont->SetSelection(1);  // selection does not matter
  press(window_->myPanel, "Scan for Problems");
  EXPECT_EQ(printedLines(), std::vector<std::string>{"Starting Scan"});
  EXPECT_EQ(drain(window_->queues.ScanQueue),
            (std::vector<std::string>{"/cores/B", "/cores/A"}));
  EXPECT_FALSE(window_->progressGauge->IsShown());
}

TEST_F(MainWindow, ProgressFromAWorkerMovesTheGauge) {
  for (const int progress : {40, 100}) {
    // The worker is joined before any event runs, so progressCallback must return without waiting
    // for the main thread, or the join would hang. The gauge moves later, when runEventsUntil
    // pumps the events.
    std::thread worker([&] { window_->progressCallback(1, progress); });
    worker.join();
    EXPECT_TRUE(runEventsUntil(
        [&] { return window_->progressGauge->GetValue() == progress; }));
  }
}

TEST_F(MainWindow, FirstLineFromAWorkerOpensTheOutputWindow) {
  ASSERT_EQ(output_->window(), nullptr);
  // Both lines are printed while the main thread is blocked in join, so the window can appear only
  // once events run. The normal and the error line must arrive in the order they were printed.
  std::thread worker([] {
    printLine("from a worker");
    printErrorLine("an error after it");
  });
  worker.join();
  ASSERT_TRUE(runEventsUntil([&] { return output_->window() != nullptr; }));
  EXPECT_TRUE(output_->window()->IsShown());
  EXPECT_EQ(printedLines(),
            (std::vector<std::string>{"from a worker", "an error after it"}));
}

TEST_F(MainWindow, ClosedOutputWindowComesBackWithTheNextLine) {
  printLine("first");
  ASSERT_TRUE(runEventsUntil([&] { return output_->window() != nullptr; }));
  // The pointer is kept across Close, which is valid because closing hides this window and does
  // not destroy it; the same object must come back.
  OutputWindow* shown = output_->window();
  shown->Close();  // the user closes it; the main window stays
  EXPECT_FALSE(shown->IsShown());
  EXPECT_TRUE(window_->IsShown());
  printLine("second");
  EXPECT_TRUE(runEventsUntil([&] { return shown->IsShown(); }));
  EXPECT_EQ(output_->window(), shown);
  // Nothing has been read before this point, so both lines are returned, which shows that the text
  // from before the closing was kept.
  EXPECT_EQ(printedLines(), (std::vector<std::string>{"first", "second"}));
}

// `printed` lists the lines that this way of closing must write, none for the close box.
struct ClosingCase {
  const char* label;
  bool fromMenu;
  std::vector<std::string> printed;
  friend void PrintTo(const ClosingCase& c, std::ostream* os) {
    *os << c.label;
  }
};

class Closing : public MainWindow,
                public testing::WithParamInterface<ClosingCase> {};

TEST_P(Closing, DestroysTheWindowWithoutAsking) {
  bool destroyed = false;
  // Captures a local by reference; the test therefore waits for the destruction before it returns.
  window_->whenDestroyed = [&] { destroyed = true; };
  // Leaves work waiting in a queue, to show that it neither delays the closing nor raises a
  // question.
  window_->queues.StitchQueue.put(makeFolder("Queued"));
  if (GetParam().fromMenu) {
    wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
    window_->ProcessWindowEvent(exit);
  } else {
    window_->Close();  // what the close box and Alt+F4 raise
  }
  // wx puts off deleting a top-level window until its event loop runs, so the flag cannot be
  // expected right after the event.
  EXPECT_TRUE(runEventsUntil([&] { return destroyed; }));
  // Without this, TearDown would delete the window a second time.
  window_ = nullptr;  // wx has deleted it
  // The output display belongs to the fixture and not to the window, so the lines can still be
  // read after the window is gone.
  EXPECT_EQ(printedLines(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Closing,
    testing::Values(ClosingCase{"ExitFromTheMenu", true, {"Exiting."}},
                    ClosingCase{"CloseBox", false, {}}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace pellmora
