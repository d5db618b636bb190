/*
 * Tests a single worker pass on the calling thread first, then the conversion of exceptions into
 * outcomes, then real worker threads. The threaded tests wait for the queue to be done, stop the
 * workers and only then read what was recorded. Objects the threads refer to are declared before
 * the workers, so that they are destroyed after them.
 */
#include "pipeline/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>

namespace pellmora {
namespace {

using namespace std::chrono_literals;

// Collects printed lines. The lock covers sinks called from several workers; tests read `lines`
// directly once no worker can print. The sink points back at its recorder and must not outlive it.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> lines;
  OutputSink sink() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
};

TEST(WorkerPass, EmptyQueueRunsNothing) {
  StageQueue queue;
  Recorder out;
  bool ran = false;
  EXPECT_FALSE(runWorkerPass(
      queue,
      [&](const std::string&) {
        ran = true;
        return StageOutcome::succeeded();
      },
      "Stitch", out.sink()));
  EXPECT_FALSE(ran);
}

TEST(WorkerPass, FailureIsPrintedAndFolderMarkedDone) {
  StageQueue queue;
  queue.put("/cores/C1");
  Recorder out;
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // does not convert to a StageOperation.
  const auto failing = [](const std::string& folder) -> StageOutcome {
    throw std::runtime_error("cannot read " + folder + "/a.jpg");
  };
  EXPECT_TRUE(runWorkerPass(queue, failing, "Stitch", out.sink()));
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0],
            "Stitch failed on /cores/C1: cannot read /cores/C1/a.jpg");
  queue.waitUntilAllDone();  // returns only if the pass marked it done
}

// A failure the operation returns is printed as one it throws; a skip is not
// printed at all.
TEST(WorkerPass, OnlyFailedOutcomesArePrinted) {
  StageQueue queue;
  queue.put("/cores/C1");
  queue.put("/cores/C2");
  Recorder out;
  const auto failing = [](const std::string& folder) {
    return folder == "/cores/C1"
               ? StageOutcome::failed("cannot write /cores/C1/C1.tiff")
               : StageOutcome::skipped("nothing to do");
  };
  // First in, first out: this pass takes C1, which fails, and the next takes C2, which is skipped,
  // so exactly one line is expected.
  EXPECT_TRUE(runWorkerPass(queue, failing, "Stitch", out.sink()));
  EXPECT_TRUE(runWorkerPass(queue, failing, "Stitch", out.sink()));
  EXPECT_EQ(out.lines,
            std::vector<std::string>{"Stitch failed on /cores/C1: cannot write "
                                     "/cores/C1/C1.tiff"});
  // Returns only if the skipped folder was marked done as well as the failed one.
  queue.waitUntilAllDone();
}

TEST(StageOutcomeOf, ThrowsBecomeFailures) {
  const StageOutcome fromStd =
      outcomeOf([]() -> StageOutcome { throw std::runtime_error("boom"); });
  EXPECT_EQ(fromStd.status, StageOutcome::Status::Failed);
  EXPECT_EQ(fromStd.message, "boom");
  // An int carries no message, so the fixed text has to stand in for it.
  const StageOutcome fromOther = outcomeOf([]() -> StageOutcome { throw 42; });
  EXPECT_EQ(fromOther.status, StageOutcome::Status::Failed);
  EXPECT_EQ(fromOther.message, "unknown error");
  const StageOutcome passed =
      outcomeOf([] { return StageOutcome::succeeded(true); });
  EXPECT_EQ(passed.status, StageOutcome::Status::Succeeded);
  EXPECT_TRUE(passed.passedOn);
}

TEST(Workers, FailingStageDoesNotStopItsWorker) {
  StageQueue queue;
  Recorder out;
  // Atomic because the worker thread increments it while the test thread owns it.
  std::atomic<int> handled = 0;
  Workers workers(1ms);
  workers.start(
      "Archive", queue,
      [&](const std::string& folder) {
        ++handled;
        if (folder == "bad") throw std::runtime_error("boom");
        return StageOutcome::succeeded();
      },
      out.sink());
  queue.put("bad");
  // Served by the same single worker, so it is handled only if the exception for the first folder
  // left the loop running.
  queue.put("good");
  queue.waitUntilAllDone();
  workers.stop();
  EXPECT_EQ(handled, 2);
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "Archive failed on bad: boom");
}

TEST(Workers, SharedQueueHandlesEveryPathExactlyOnce) {
  StageQueue queue;
  Recorder out;
  std::mutex mutex;
  std::map<std::string, int> timesHandled;
  Workers workers(1ms);
  workers.start(
      "Scan", queue,
      [&](const std::string& folder) {
        // Two workers can run this operation at the same time, and the map is not itself
        // thread-safe.
        std::lock_guard lock(mutex);
        ++timesHandled[folder];
        return StageOutcome::succeeded();
      },
      out.sink(), 2);
  // Single paths, one at a time: the race in which both workers see one path.
  for (int i = 0; i < 50; ++i) {
    queue.put("core" + std::to_string(i));
    // Waiting after each put leaves one path in the queue at most, so both workers may find it
    // non-empty while only one can take it. The other then blocks in take until the next put or
    // the stop.
    queue.waitUntilAllDone();
  }
  workers.stop();  // also releases a worker blocked in its take
  // Fifty distinct keys show that no path was lost; the counts below show that none was run twice.
  ASSERT_EQ(timesHandled.size(), 50u);
  for (const auto& [folder, count] : timesHandled)
    EXPECT_EQ(count, 1) << folder;
}

TEST(Workers, StopDoesNotWaitForQueuedWork) {
  StageQueue queue;
  Recorder out;
  std::atomic<int> handled = 0;
  {
    Workers workers(1h);  // a worker that would otherwise pause for an hour
    // Put before the worker starts, so that its first pass finds the path. A first pass over an
    // empty queue would lead straight into the hour's pause, and the wait below would last as
    // long.
    queue.put("first");
    workers.start(
        "Stack", queue,
        [&](const std::string&) {
          ++handled;
          return StageOutcome::succeeded();
        },
        out.sink());
    queue.waitUntilAllDone();
    // By now the worker has finished its only pass. Leaving the scope destroys the workers, and
    // the stop request ends the pause without another pass, so this path remains queued.
    queue.put("queued");
  }
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(queue.empty());
}

}  // namespace
}  // namespace pellmora
