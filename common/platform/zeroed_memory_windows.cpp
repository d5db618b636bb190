#include <windows.h>

#include <new>

#include "common/platform/zeroed_memory.h"

namespace pellmora::platform {

ZeroedMemory::ZeroedMemory(std::size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
  void* memory =
      VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(memory);
}

ZeroedMemory::~ZeroedMemory() { VirtualFree(data_, 0, MEM_RELEASE); }

// Windows has no call that supplies committed pages ahead of their first
// touch without also changing them.
void supplyPages(unsigned char*, std::size_t) {}

}  // namespace pellmora::platform
