#include "pipeline/processing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/temporary_folder.h"

namespace fs = std::filesystem;

namespace pellmora {
namespace {

class Processing : public testing::Test {
 protected:
  std::string makeFolder(const std::string& name,
                         const std::vector<std::string>& files) {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    for (const std::string& file : files) std::ofstream(folder / file) << "x";
    return folder.string();
  }

  // The sink refers to this fixture, so it must not be used after the test ends.
  OutputSink recorder() {
    return [this](const std::string& line) { lines_.push_back(line); };
  }

  // Takes until nothing is left, so a later emptiness check covers this queue too.
  std::vector<std::string> drain(StageQueue& queue) {
    std::vector<std::string> paths;
    while (!queue.empty()) paths.push_back(queue.take());
    return paths;
  }

  TemporaryFolder folder_;
  // Must stay below folder_: members are initialised in declaration order, and this one reads
  // folder_.
  const fs::path root_ = folder_.path();
  std::vector<std::string> lines_;
  StageQueues queues_;
};

TEST_F(Processing, ScanPrintsStartingScanAndQueuesInOrder) {
  // The repeated "b" shows that folders are neither sorted nor merged.
  queueForScan({"b", "a", "b"}, queues_.ScanQueue, recorder());
  EXPECT_EQ(lines_, std::vector<std::string>{"Starting Scan"});
  EXPECT_EQ(drain(queues_.ScanQueue),
            (std::vector<std::string>{"b", "a", "b"}));
}

TEST_F(Processing, EmptyListQueuesNothing) {
  queueForScan({}, queues_.ScanQueue, recorder());
  queueForProcessing({}, true, queues_, recorder());
  // The one line comes from the scan; processing an empty list prints nothing.
  EXPECT_EQ(lines_, std::vector<std::string>{"Starting Scan"});
  EXPECT_TRUE(queues_.ScanQueue.empty());
  EXPECT_TRUE(queues_.StackQueue.empty());
}

TEST_F(Processing, RoutesByStackImagesAndListsOnlyFiles) {
  const std::string core = makeFolder("C1", {"a.jpg"});
  fs::create_directories(fs::path(core) / "S1");
  // Neither the subfolder S1 nor the file inside it may appear in the printed list.
  std::ofstream(fs::path(core) / "S1" / "inner.jpg") << "x";
  for (const bool stack : {true, false}) {
    // Both rounds share lines_, so the first round's lines must go before the second is compared.
    lines_.clear();
    queueForProcessing({core}, stack, queues_, recorder());
    EXPECT_EQ(lines_, (std::vector<std::string>{"['a.jpg']", core}));
    EXPECT_EQ(drain(stack ? queues_.StackQueue : queues_.StitchQueue),
              std::vector<std::string>{core});
    // The expected queue was drained above, so these checks show that the other one received
    // nothing.
    EXPECT_TRUE(queues_.StackQueue.empty());
    EXPECT_TRUE(queues_.StitchQueue.empty());
  }
}

TEST_F(Processing, FolderWithoutFilesShowsEmptyBrackets) {
  const std::string core = makeFolder("Empty", {});
  queueForProcessing({core}, false, queues_, recorder());
  EXPECT_EQ(lines_, (std::vector<std::string>{"[]", core}));
}

TEST_F(Processing, VanishedFolderStopsThePressThere) {
  const std::string first = makeFolder("First", {});
  const std::string last = makeFolder("Last", {});
  const std::string vanished = (root_ / "Vanished").string();
  try {
    queueForProcessing({first, vanished, last}, false, queues_, recorder());
    FAIL() << "expected a failure for the vanished folder";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(std::string(failure.what()).find(vanished), std::string::npos);
  }
  // The first folder stays queued after the failure, and the last is never reached.
  EXPECT_EQ(drain(queues_.StitchQueue), std::vector<std::string>{first});
}

}  // namespace
}  // namespace pellmora
