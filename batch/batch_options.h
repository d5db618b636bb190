// The command line of pellmora-batch: which button it presses, how the four
// check boxes and the scale image are set, where the JSON report goes, and
// the core folders to work on.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace pellmora {

// A command line that pellmora-batch cannot run; the message says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BatchOptions {
  bool help = false;       // --help: print the help text and do nothing else
  bool version = false;    // --version: print the version and do nothing else
  bool check = false;      // --check: say what would be done, process nothing
  bool scan = false;       // --scan: "Scan for Problems" instead of processing
  bool stack = false;      // --stack: "Stack Images" checked
  bool archive = false;    // --archive: "Achive Images" checked
  bool mask = false;       // --mask: "Mask Images" checked
  bool vertical = false;   // --vertical: "Vertical Core" checked
  bool accurate = false;   // --accurate: accurate placement
  // --force-unlock: take over lock files left by runs on other hosts
  bool forceUnlock = false;
  std::string scalePath;   // --scale FILE: the scale image; empty for none
  std::string reportPath;  // --report FILE: the JSON report; empty for none
  bool qcPicture = false;  // --qc: <name>_qc.png beside each stitched image
  std::string qcPagePath;  // --qc-page FILE: the run's HTML page (and --qc)
  std::vector<std::string> coreFolders;  // in the order given
};

// Reads the arguments after the program name. Options may stand anywhere;
// "--" ends them. Throws UsageError for an unknown option, a missing option
// value, options that do not go together, or no core folder.
BatchOptions parseBatchOptions(const std::vector<std::string>& arguments);

// The short usage text printed with a UsageError.
std::string usageText();

// The --help text: every option explained, with examples.
std::string helpText();

}  // namespace pellmora
