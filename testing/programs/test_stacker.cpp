// A small focus-stacking program for the tests, standing in for the outside
// stacking program. Usage:
//   pellmora-test-stacker [--exit-status N] [--announce FILE [--deaf]]
//                         [--linger FILE] [--leave-lingering FILE [--tied]]
//                         [argument...]
// Every argument ending in ".xml" is read as a stack script: outside XML
// comments, for each <Source value="..."/> line it merges the ".jpg"
// exposures of that folder, taking each pixel from the exposure that is
// sharpest there, and writes <folder name>.jpg into the folder of the
// <OutputFolder value="..."/> line.
// Other arguments are ignored. When PELLMORA_STACKER_ARGV_FILE names a file,
// the arguments (without the program name) are first written to it, each
// followed by a NUL byte. Ends with status N (default 0) after the work.
// With --announce it instead writes its process number and a line end to
// FILE (a FIFO lets a test wait for it) and waits for a signal to end it;
// with --deaf it ignores SIGINT and SIGTERM, so that only SIGKILL ends it.
// With --linger it writes its process number and a line end to FILE and
// ends once FILE has been removed. With --leave-lingering it starts itself
// with --linger FILE through the platform's runProgram (after
// endProgramsWithThisProcess with --tied) and, once FILE says that program
// runs, ends at once, as the window does, leaving it running.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/path_text.h"
#include "common/platform/interrupts.h"
#include "common/platform/process.h"
#include "common/platform/run_program.h"
#include "image/worker_threads.h"

namespace fs = std::filesystem;

namespace {

void recordArguments(int argc, char** argv) {
  const char* file = std::getenv("PELLMORA_STACKER_ARGV_FILE");
  if (file == nullptr) return;
  std::ofstream out(file, std::ios::binary);
  for (int i = 1; i < argc; ++i) out << argv[i] << '\0';
}

std::string unescapeXml(std::string text) {
  static const std::pair<std::string, std::string> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  std::string plain;
  for (std::size_t at = 0; at < text.size();) {
    bool replaced = false;
    for (const auto& [entity, character] : entities) {
      if (text.compare(at, entity.size(), entity) == 0) {
        plain += character;
        at += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) plain += text[at++];
  }
  return plain;
}

// The unescaped value of `<element value="..."/>` on `line`, if present.
std::optional<std::string> elementValue(const std::string& line,
                                        const std::string& element) {
  const std::string opening = "<" + element + " value=\"";
  const std::size_t start = line.find(opening);
  if (start == std::string::npos) return std::nullopt;
  const std::size_t valueStart = start + opening.size();
  const std::size_t end = line.find('"', valueStart);
  if (end == std::string::npos) return std::nullopt;
  return unescapeXml(line.substr(valueStart, end - valueStart));
}

// Per pixel, the exposure with the strongest smoothed Laplacian wins.
cv::Mat focusStack(const std::vector<cv::Mat>& exposures) {
  cv::Mat result = exposures.front().clone();
  cv::Mat best(result.size(), CV_32F, cv::Scalar(-1));
  for (const cv::Mat& exposure : exposures) {
    cv::Mat grey, laplacian, sharpness;
    cv::cvtColor(exposure, grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, laplacian, CV_32F, 3);
    cv::GaussianBlur(cv::abs(laplacian), sharpness, cv::Size(9, 9), 0);
    const cv::Mat sharper = sharpness > best;
    exposure.copyTo(result, sharper);
    sharpness.copyTo(best, sharper);
  }
  return result;
}

void stackFolder(const fs::path& source, const fs::path& outputFolder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(source)) {
    if (entry.is_regular_file() && entry.path().extension() == ".jpg") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<cv::Mat> exposures;
  for (const fs::path& file : files) {
    cv::Mat image = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (image.empty()) throw std::runtime_error("cannot read " + file.string());
    if (!exposures.empty() && image.size() != exposures.front().size()) {
      throw std::runtime_error("exposure of another size: " + file.string());
    }
    exposures.push_back(image);
  }
  if (exposures.empty()) {
    throw std::runtime_error("no .jpg exposures in " + source.string());
  }
  const fs::path output = outputFolder / (source.filename().string() + ".jpg");
  if (!cv::imwrite(output.string(), focusStack(exposures))) {
    throw std::runtime_error("cannot write " + output.string());
  }
}

// The script's text without its XML comments.
std::string readWithoutComments(const std::string& scriptPath) {
  std::ifstream script(scriptPath);
  if (!script) throw std::runtime_error("cannot read " + scriptPath);
  std::string text{std::istreambuf_iterator<char>(script), {}};
  for (std::size_t start; (start = text.find("<!--")) != std::string::npos;) {
    const std::size_t end = text.find("-->", start);
    text.erase(start, end == std::string::npos ? end : end + 3 - start);
  }
  return text;
}

void runScript(const std::string& scriptPath) {
  std::istringstream script(readWithoutComments(scriptPath));
  std::vector<std::string> sources;
  std::optional<std::string> outputFolder;
  for (std::string line; std::getline(script, line);) {
    if (auto source = elementValue(line, "Source")) sources.push_back(*source);
    if (auto output = elementValue(line, "OutputFolder")) outputFolder = output;
  }
  if (!outputFolder) {
    throw std::runtime_error("no <OutputFolder value=...> in " + scriptPath);
  }
  for (const std::string& source : sources) stackFolder(source, *outputFolder);
}

std::string contentOf(const std::string& file) {
  std::ifstream in(pellmora::pathFromUtf8(file), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

[[noreturn]] void linger(const std::string& file) {
  std::ofstream(pellmora::pathFromUtf8(file))
      << pellmora::platform::currentProcessId() << '\n';
  while (fs::exists(pellmora::pathFromUtf8(file))) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::exit(0);
}

[[noreturn]] void leaveLingering(const std::string& file, bool tied) {
  if (tied) pellmora::platform::endProgramsWithThisProcess();
  std::thread([file] {
    pellmora::platform::runProgram(
        {pellmora::utf8Text(pellmora::platform::executablePath()), "--linger",
         file});
  }).detach();
  while (!contentOf(file).ends_with('\n')) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const pellmora::WorkerThreadsEndWithMain workerThreads;
  recordArguments(argc, argv);
  int exitStatus = 0;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string argument = argv[i];
      if (argument == "--exit-status" && i + 1 < argc) {
        exitStatus = std::stoi(argv[++i]);
      } else if (argument == "--announce" && i + 1 < argc) {
        const std::string file = argv[++i];
        if (i + 1 < argc && std::string(argv[i + 1]) == "--deaf") {
          std::signal(SIGINT, SIG_IGN);
          std::signal(SIGTERM, SIG_IGN);
        }
        std::ofstream(file) << pellmora::platform::currentProcessId() << '\n';
        pellmora::platform::waitToBeEnded();
      } else if (argument == "--linger" && i + 1 < argc) {
        linger(argv[++i]);
      } else if (argument == "--leave-lingering" && i + 1 < argc) {
        const std::string file = argv[++i];
        leaveLingering(file,
                       i + 1 < argc && std::string(argv[i + 1]) == "--tied");
      } else if (argument.ends_with(".xml")) {
        runScript(argument);
      }
    }
  } catch (const std::exception& failure) {
    std::cerr << "pellmora-test-stacker: " << failure.what() << '\n';
    return 1;
  }
  return exitStatus;
}
