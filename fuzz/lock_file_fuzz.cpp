// Lock files as another run, another version or a damaged disk may leave
// them: a text is either no lock file or names a holder whose own text reads
// back as that holder, and the verdict and the message on it never fail.
// Input: the lock file's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/lock_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<pellmora::LockHolder> holder =
      pellmora::lockHolderOf(text);
  pellmora::judgeLock(holder, "this-host", size % 2 == 0);
  pellmora::lockedElsewhereMessage("C1", "C1/.pellmora.lock", holder,
                                   holder ? holder->started : 0);
  if (holder &&
      pellmora::lockHolderOf(pellmora::lockFileText(*holder)) != holder) {
    std::abort();
  }
  return 0;
}
