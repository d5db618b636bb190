/*
 * Runs a program to its end with its output caught in files of a temporary folder. Each run
 * creates the files, hands their native handles to a ChildProcess, waits for it, closes the files
 * and reads them back. With files instead of pipes, a child that writes a lot cannot block on a
 * reader that is itself waiting for the child's end.
 */
#include "testing/child_process.h"

#include <stdexcept>
#include <system_error>

#include "common/platform/process.h"
#include "testing/file_content.h"
#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

// A new file in `folder` for a child to write to.
platform::File outputFile(const std::string& path) {
  std::error_code error;
  platform::File file = platform::createNewFile(path, error);
  if (!file.isOpen()) {
    throw std::runtime_error("cannot create " + path + ": " + error.message());
  }
  return file;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments)
    : ChildProcess(std::move(arguments), Setup{}) {}

ProcessResult runProcess(std::vector<std::string> arguments,
                         const std::filesystem::path& workingDirectory) {
  const TemporaryFolder folder;
  const std::string path = folder / "output";
  ProcessResult result;
  {
    // Both streams go through one open file, so they share its position
    // and keep the order in which they were written.
    const platform::File output = outputFile(path);
    result.status = ChildProcess(std::move(arguments),
                                 {workingDirectory, output.native(),
                                  output.native()})
                        .wait();
  }
  // The block above has closed the test's own handle, and the child has ended, so its writes are
  // in the file by now.
  result.output = contentOf(path);
  return result;
}

SeparateOutputs runProcessApart(std::vector<std::string> arguments,
                                const std::filesystem::path& workingDirectory) {
  const TemporaryFolder folder;
  SeparateOutputs result;
  {
    const platform::File output = outputFile(folder / "output");
    const platform::File error = outputFile(folder / "error");
    result.status =
        ChildProcess(std::move(arguments),
                     {workingDirectory, output.native(), error.native()})
            .wait();
  }
  result.output = contentOf(folder / "output");
  result.error = contentOf(folder / "error");
  return result;
}

long endedProcessId() {
  // The filter excludes all tests, so the second run cannot come back here and start further
  // processes.
  ChildProcess child(
      {platform::executablePath().string(), "--gtest_filter=-*"});
  const long id = child.id();
  // wait clears only the handle, so id() would still answer here. Once waited for, the number is
  // free for the system to give to a later process.
  child.wait();
  return id;
}

}  // namespace pellmora
