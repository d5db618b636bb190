// Start-up of the pellmora program, in this order: the window toolkit (wx
// first: the other order makes GTK warn with some Qt themes), the
// QApplication the choosers need, MyApp with output redirection and the main
// window, then the main loop until the main window is destroyed.
#include <QApplication>
#include <clocale>
#include <cstdio>

#include "app/my_app.h"
#include "image/buffer_pool.h"

wxIMPLEMENT_APP_NO_MAIN(pellmora::MyApp);

int main(int argc, char** argv) {
  pellmora::installEngineAllocatorAndBackend();
  if (!wxEntryStart(argc, argv)) {
    std::fputs("Pellmora cannot start: no window system is available\n",
               stderr);
    return 1;
  }
  // Kept for the program's lifetime; its own event loop never runs, only the
  // choosers' modal loops.
  QApplication qt(argc, argv);
  // QApplication switches numbers to the user's locale ("1,5" in German);
  // every number the program writes stays in the C form.
  std::setlocale(LC_NUMERIC, "C");
  auto& app = static_cast<pellmora::MyApp&>(*wxTheApp);
  if (!app.CallOnInit()) app.endProgram(1);
  app.OnRun();
  app.endProgram(0);
}
