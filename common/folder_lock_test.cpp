/*
 * Checks FolderLock with two runs in one process, the second on its own thread, and with a folder
 * that does not exist.
 */
#include "common/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "testing/temporary_folder.h"

namespace pellmora {
namespace {

TEST(FolderLock, ASecondRunWaitsSayingSoUntilTheFirstEndsAndNothingIsLeft) {
  const TemporaryFolder folder;
  const std::string core = folder.path().string();
  std::optional<FolderLock> first;
  first.emplace(core, [](const std::string& line) { ADD_FAILURE() << line; });
  std::promise<void> waiting;
  std::vector<std::string> lines;
  auto second = std::async(std::launch::async, [&] {
    const FolderLock lock(core, [&](const std::string& line) {
      lines.push_back(line);
      // A second message would call set_value again, which throws, and second.get() would rethrow
      // that.
      waiting.set_value();
    });
  });
  // The first lock goes only after the message; released earlier, the second run might lock
  // without printing and this wait would never end.
  waiting.get_future().wait();
  first.reset();
  second.get();
  EXPECT_EQ(lines, std::vector<std::string>{"Waiting for another run on " +
                                            core + " to finish"});
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(FolderLock, AFolderThatCannotBeOpenedIsLeftToItsLister) {
  const TemporaryFolder folder;
  // Neither an exception nor a message is expected here.
  const FolderLock lock(folder / "missing",
                        [](const std::string& line) { ADD_FAILURE() << line; });
}

}  // namespace
}  // namespace pellmora
