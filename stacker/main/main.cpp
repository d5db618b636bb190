// pellmora-stack: the focus-stacking program (see --help).
#include <exception>
#include <string>
#include <vector>

#include "common/output.h"
#include "stacker/stack_run.h"

int main(int argc, char** argv) {
  try {
    return pellmora::runStacker(
        std::vector<std::string>(argv + 1, argv + argc),
        pellmora::standardOutput(),
        [](const std::string& line) { pellmora::printErrorLine(line); });
  } catch (const std::exception& failure) {
    pellmora::printErrorLine(std::string("pellmora-stack: ") + failure.what());
    return 1;
  }
}
