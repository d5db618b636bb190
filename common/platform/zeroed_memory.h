// Large blocks of zero-filled memory whose pages the system supplies on
// first touch, so that reserved but unused room costs no physical memory.
#pragma once

#include <cstddef>

namespace pellmora::platform {

class ZeroedMemory {
 public:
  // Reserves `bytes` of zero-filled memory; throws std::bad_alloc when the
  // system refuses.
  explicit ZeroedMemory(std::size_t bytes);
  ~ZeroedMemory();
  ZeroedMemory(const ZeroedMemory&) = delete;
  ZeroedMemory& operator=(const ZeroedMemory&) = delete;

  unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_;
  std::size_t size_;
};

// Has the system supply now the pages of the `bytes` from `first` that it
// has not supplied yet, leaving every byte as it is, so that writing there
// later does not wait for fresh pages. Where the system has no such call,
// the pages come on first touch as usual.
void supplyPages(unsigned char* first, std::size_t bytes);

}  // namespace pellmora::platform
