/*
 * Turns the arguments after the program name into a BatchOptions, or throws UsageError for the
 * first problem it meets. parseBatchOptions walks the arguments once, keeps the folders itself and
 * hands whatever looks like an option to readOption, which looks the name up in two tables: flags
 * that stand alone, and options that need a file name. Names that suit only processing are
 * gathered on the way and held against --scan after the walk, since options may come in any order.
 * The usage and help texts are fixed strings apart from the tables, so a new table row does not
 * show up in them by itself.
 */
#include "batch/batch_options.h"

#include <string_view>

namespace pellmora {
namespace {

// One row per option that is simply on or off. `field` is a pointer to member, applied as
// options.*field, so the same lookup code can set any bool of BatchOptions.
struct Flag {
  std::string_view name;
  bool BatchOptions::*field;
  bool processingOnly;  // a check box of "Start Processing", not of the scan
};

// Names are compared whole, so "--qc" does not catch "--qc-page", "--vert" is unknown, and the
// order of the rows does not matter. The rows with false may stand beside --scan.
constexpr Flag kFlags[] = {
    {"--help", &BatchOptions::help, false},
    {"--version", &BatchOptions::version, false},
    {"--check", &BatchOptions::check, false},
    {"--scan", &BatchOptions::scan, false},
    {"--stack", &BatchOptions::stack, true},
    {"--archive", &BatchOptions::archive, true},
    {"--mask", &BatchOptions::mask, true},
    {"--vertical", &BatchOptions::vertical, true},
    {"--qc", &BatchOptions::qcPicture, true},
    {"--accurate", &BatchOptions::accurate, true},
    {"--force-unlock", &BatchOptions::forceUnlock, true},
};

struct Valued {
  std::string_view name;
  std::string BatchOptions::*field;
  bool processingOnly;
};

// Of these, only --report goes with --scan, because a scan writes a report too but stitches
// nothing.
constexpr Valued kValued[] = {
    {"--scale", &BatchOptions::scalePath, true},
    {"--report", &BatchOptions::reportPath, false},
    {"--qc-page", &BatchOptions::qcPagePath, true},
};

// Sets the option named by `argument` ("--name" or "--name=value"), taking
// its value from the next argument where it needs one. Returns false when
// `argument` names no option.
bool readOption(const std::vector<std::string>& arguments, std::size_t& index,
                BatchOptions& options, std::vector<std::string>& processing) {
  const std::string& argument = arguments[index];
  const std::size_t equals = argument.find('=');
  // Without a "=", `equals` is npos and substr keeps the whole argument, so both spellings give
  // the same name: "--scale=a.png" and "--scale" both yield "--scale".
  const std::string_view name = std::string_view(argument).substr(0, equals);
  for (const Flag& flag : kFlags) {
    if (name != flag.name) continue;
    // "--mask=no" is refused here; accepting it would switch the option on against its wording.
    if (equals != std::string::npos) {
      throw UsageError(std::string(name) + " takes no value");
    }
    options.*flag.field = true;
    if (flag.processingOnly) processing.emplace_back(name);
    return true;
  }
  for (const Valued& valued : kValued) {
    if (name != valued.name) continue;
    std::string value;
    if (equals != std::string::npos) {
      // Only the first "=" separates, so "--scale=a=b.png" gives the file name "a=b.png".
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      // `index` is the caller's loop counter: moving it on keeps the value from being read again
      // as a core folder. The next argument is taken as it stands, even one that starts with a
      // dash. `argument` still refers to the option, as it was bound before the step.
      value = arguments[++index];
    } else {
      throw UsageError(std::string(name) + " needs a file name");
    }
    // An empty path in BatchOptions means that the option was not given, so "--report=" has to
    // fail here or it would be silently ignored.
    if (value.empty()) {
      throw UsageError(std::string(name) + " needs a file name");
    }
    // A repeated option overwrites the earlier value, so the last one counts.
    options.*valued.field = value;
    if (valued.processingOnly) processing.emplace_back(name);
    return true;
  }
  return false;
}

}  // namespace

BatchOptions parseBatchOptions(const std::vector<std::string>& arguments) {
  BatchOptions options;
  // Processing-only options in the order given, kept by name so that the message below can quote
  // one.
  std::vector<std::string> processingOptions;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as folders, not options. After "--" everything does,
    // even a second "--".
    if (optionsEnded || argument.empty() || argument[0] != '-' ||
        argument == "-") {
      options.coreFolders.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (!readOption(arguments, i, options, processingOptions)) {
      throw UsageError("unknown option " + argument);
    }
  }
  // Returns before the checks below, so "--help" needs no folder and may stand beside a clash. An
  // unknown option or a missing value has already thrown during the walk, even with --help
  // present.
  if (options.help || options.version) return options;
  // For "--scan --mask --stack C1" the list is "--mask", "--stack", and the message names
  // "--mask", the first given.
  if (options.scan && !processingOptions.empty()) {
    throw UsageError("--scan cannot be combined with " +
                     processingOptions.front());
  }
  if (options.coreFolders.empty()) throw UsageError("no core folder given");
  return options;
}

std::string usageText() {
  return "usage: pellmora-batch [--stack] [--archive] [--mask] [--vertical] "
         "[--accurate] [--scale FILE] [--report FILE] [--check] "
         "CORE_FOLDER...\n"
         "       pellmora-batch --scan [--report FILE] CORE_FOLDER...\n"
         "Try 'pellmora-batch --help' for more information.\n";
}

// A raw string, printed as typed: it starts right behind the opening parenthesis, so there is no
// blank line on top, and it ends with its own newline. A closing parenthesis directly followed by
// a double quote would end it early.
std::string helpText() {
  return R"(usage: pellmora-batch [OPTION]... CORE_FOLDER...

Stitches each core folder as "Start Processing" in the Pellmora window does:
the ".jpg" images directly in the folder, in name order, become
<folder>/<name>.tiff with the batch log <folder>/<name>_log.txt, where <name>
is the folder's own name. Reads config.ini from the current directory (copying
config.sample.ini when there is no config.ini yet). Prints the same lines as
the window on standard output and one summary line per folder on standard
error, with a progress bar when standard error is a terminal.

Options (every check box is off unless its option is given):
  --stack         "Stack Images": first run the outside stacking program on
                  each core folder (section Zerene of config.ini), which
                  writes one image per stack folder, then stitch those
  --archive       "Achive Images": after the stitch, store the whole core
                  folder in <ArchivePath>/<name>.zip (section General)
  --mask          "Mask Images": search for features only in the middle half
                  of the rows of each overlap
  --vertical      "Vertical Core": turn every image a quarter turn counter-
                  clockwise before stitching
  --accurate      accurate placement, for measuring along the core: offsets
                  kept as fractions and refined at full resolution, flat
                  overlaps placed by phase correlation, positions rounded
                  once per image, and a pair that cannot be measured placed
                  at the core's usual step so that no image is left out
  --scale FILE    place the scale image FILE once at the left end of each
                  stitched image
  --force-unlock  take over a core folder's lock file (.pellmora.lock) that
                  a run on another machine left; without it such a folder
                  fails, naming the host, the process and since when
  --scan          "Scan for Problems" instead: report, per core folder, the
                  stack folders' images whose colour strays from the others
                  and the stack folders with an unusual image count; goes
                  with --report and --check only
  --report FILE   write a JSON report of the whole run to FILE at the end
  --qc            write <folder>/<name>_qc.png beside each stitched image: the
                  whole core with every seam marked good, suspect or failed,
                  and a full-size view across every seam
  --qc-page FILE  also write one HTML page for the whole run to FILE: every
                  folder with its verdict, its pairs and its QC picture
                  (implies --qc); beside it, <stem>_with_pictures.html
                  carries the pictures inside, reduced, to be mailed alone
  --check         check config.ini, the folders and the options, say what
                  would be done to each folder, and process nothing
  --version       print the version and exit
  --help          show this help and exit
  --              treat every later argument as a core folder

Exit status:
  0    every stage succeeded on every folder and every pair was stitched
  1    a stage failed on a folder, a pair of images could not be stitched,
       or a stitched pair is suspect (see README, "Checking the seams")
  2    the command line or config.ini is wrong; nothing was processed
       (--check: 0 when everything can run, else 2)
  130  interrupted by Ctrl-C (143 for SIGTERM); finished files are kept

Examples:
  pellmora-batch /data/cores/C12
  pellmora-batch --mask --scale /data/scale.png --report run.json /data/cores/*
  pellmora-batch --stack --archive /data/cores/C12
  pellmora-batch --scan /data/cores/C12 /data/cores/C13
)";
}

}  // namespace pellmora
