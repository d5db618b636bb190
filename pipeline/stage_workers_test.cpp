/*
 * Runs the real workers on stub operations that write to a shared journal, then compares the
 * journal with the expected sequence. Printed failure lines go into the same journal, so their
 * place among the operations is checked too. A pause of one millisecond keeps the runs short.
 */
#include "pipeline/stage_workers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

namespace pellmora {
namespace {

using namespace std::chrono_literals;

// What the table's operations saw, in the order they ran.
struct Journal {
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(const std::string& entry) {
    std::lock_guard lock(mutex);
    entries.push_back(entry);
  }
  // The sink keeps a pointer to this journal, which must therefore outlive the workers that print.
  OutputSink sink() {
    return [this](const std::string& line) { add("printed " + line); };
  }
};

StageOperations journalling(Journal& journal) {
  const auto passing = [&journal](const std::string& stage) {
    return [&journal, stage](const std::string& folder, const PassOn& passOn) {
      journal.add(stage + " " + folder);
      // Thrown after the entry is written but before passOn, so the attempt is recorded and the
      // next queue stays empty.
      if (folder == "bad") throw std::runtime_error("boom");
      passOn(folder);
      return StageOutcome::succeeded(true);
    };
  };
  const auto last = [&journal](const std::string& stage) {
    return [&journal, stage](const std::string& folder) {
      journal.add(stage + " " + folder);
      return StageOutcome::succeeded();
    };
  };
  return {last("scan"), passing("stack"), passing("stitch"), last("archive")};
}

TEST(StageWorkers, StackPassesToStitchAndStitchToArchive) {
  // The journal and queues are declared before the workers and so destroyed after them, as the
  // worker threads use both.
  Journal journal;
  StageQueues queues;
  Workers workers(1ms);
  startStageWorkers(workers, queues, journalling(journal), 2, journal.sink());
  queues.StackQueue.put("C1");
  // The waits must follow the folder's path. A stage puts the folder onto the next queue before
  // its own queue marks it done, so when this wait returns StitchQueue already counts C1.
  queues.StackQueue.waitUntilAllDone();
  queues.StitchQueue.waitUntilAllDone();
  queues.ArchiveQueue.waitUntilAllDone();
  queues.ScanQueue.put("C2");
  queues.ScanQueue.waitUntilAllDone();
  workers.stop();
  // Read without the lock, which is sound because stop() has joined every worker.
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"stack C1", "stitch C1", "archive C1",
                                      "scan C2"}));
}

TEST(StageWorkers, FailureIsPrintedWithTheStageNameAndNotPassedOn) {
  Journal journal;
  StageQueues queues;
  Workers workers(1ms);
  startStageWorkers(workers, queues, journalling(journal), 1, journal.sink());
  queues.StitchQueue.put("bad");
  queues.StitchQueue.waitUntilAllDone();
  workers.stop();
  EXPECT_EQ(journal.entries,
            (std::vector<std::string>{"stitch bad",
                                      "printed Stitch failed on bad: boom"}));
  EXPECT_TRUE(queues.ArchiveQueue.empty());
}

}  // namespace
}  // namespace pellmora
