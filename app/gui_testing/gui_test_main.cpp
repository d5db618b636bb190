// The main of the window tests: a private Xvfb, then the toolkits in the
// program's order (wx, then QApplication, LC_NUMERIC back to "C"), an active
// wx event loop for the tests to run events in, then the tests.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <QApplication>
#include <clocale>
#include <memory>

#include "app/gui_testing/xvfb_display.h"

namespace {

// wx needs an application object before the first window; the tests build
// their windows themselves.
class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

class GuiEnvironment : public testing::Environment {
 public:
  GuiEnvironment(int& argc, char** argv) : argc_(argc), argv_(argv) {}

  void SetUp() override {
    display_ = std::make_unique<pellmora::testing_support::XvfbDisplay>();
    // A failed wx assertion would open a modal box and hang the test.
    wxSetAssertHandler([](const wxString& file, int line, const wxString&,
                          const wxString& condition, const wxString& message) {
      ADD_FAILURE_AT(file.utf8_str(), line)
          << "wx assertion " << condition << ": " << message;
    });
    ASSERT_TRUE(wxEntryStart(argc_, argv_));
    qt_ = std::make_unique<QApplication>(argc_, argv_);
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_TRUE(wxTheApp->CallOnInit());
    loop_ = std::make_unique<wxGUIEventLoop>();
    active_ = std::make_unique<wxEventLoopActivator>(loop_.get());
  }

  void TearDown() override {
    active_.reset();
    loop_.reset();
    qt_.reset();
    wxEntryCleanup();
    display_.reset();
  }

 private:
  int& argc_;
  char** argv_;
  std::unique_ptr<pellmora::testing_support::XvfbDisplay> display_;
  std::unique_ptr<QApplication> qt_;
  std::unique_ptr<wxGUIEventLoop> loop_;
  std::unique_ptr<wxEventLoopActivator> active_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(TestApp);

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (CTest's discovery) needs no display.
  if (!GTEST_FLAG_GET(list_tests)) {
    testing::AddGlobalTestEnvironment(new GuiEnvironment(argc, argv));
  }
  return RUN_ALL_TESTS();
}
