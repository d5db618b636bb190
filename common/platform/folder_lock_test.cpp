/*
 * Checks the folder lock between two handles in one process, using a second thread as the rival.
 * Tries made there show Held while the first handle lives and Locked after it is gone; a waiter
 * must get the lock once it is released, and a missing folder must be refused.
 */
#include "common/platform/folder_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "common/path_text.h"
#include "testing/temporary_folder.h"

namespace pellmora::platform {
namespace {

using Attempt = FolderLockHandle::Attempt;

// On another thread: on Windows the lock belongs to the thread that took it.
Attempt tryElsewhere(const std::string& folder) {
  return std::async(std::launch::async,
                    [&] {
                      // The handle is destroyed on this same thread before get() returns, so a
                      // lock it won does not outlast the call.
                      FolderLockHandle handle;
                      return handle.tryLock(folder);
                    })
      .get();
}

TEST(FolderLockHandle, IsHeldUntilDroppedAndLeavesNoFile) {
  const TemporaryFolder folder;
  const std::string core = utf8Text(folder.path());
  {
    FolderLockHandle first;
    ASSERT_EQ(first.tryLock(core), Attempt::Locked);
    EXPECT_EQ(tryElsewhere(core), Attempt::Held);
    // The same folder by another spelling of its path.
    EXPECT_EQ(tryElsewhere(core + "/."), Attempt::Held);
  }
  EXPECT_EQ(tryElsewhere(core), Attempt::Locked);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(FolderLockHandle, AWaiterGetsTheLockOnceItIsFree) {
  const TemporaryFolder folder;
  const std::string core = utf8Text(folder.path());
  std::optional<FolderLockHandle> first(std::in_place);
  ASSERT_EQ(first->tryLock(core), Attempt::Locked);
  std::promise<void> held;
  auto second = std::async(std::launch::async, [&] {
    FolderLockHandle handle;
    const Attempt attempt = handle.tryLock(core);
    // Signalled after the attempt, so the first lock is dropped only once the second handle has
    // tried.
    held.set_value();
    return attempt == Attempt::Held && handle.wait();
  });
  held.get_future().wait();
  first.reset();
  EXPECT_TRUE(second.get());
}

TEST(FolderLockHandle, AMissingFolderCannotBeLocked) {
  const TemporaryFolder folder;
  FolderLockHandle handle;
  EXPECT_EQ(handle.tryLock(folder / "missing"), Attempt::Unlockable);
}

}  // namespace
}  // namespace pellmora::platform
