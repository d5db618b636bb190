/*
 * Maps private anonymous pages, which the kernel fills with zeros, and unmaps them with their
 * owner; where the request exists, supplyPages has them made writable early.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "common/platform/zeroed_memory.h"

namespace pellmora::platform {

// mmap refuses a length of 0, so an empty request becomes one byte, and size() says 1.
ZeroedMemory::ZeroedMemory(std::size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
  void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(memory);
}

ZeroedMemory::~ZeroedMemory() { munmap(data_, size_); }

void supplyPages(unsigned char* first, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const std::uintptr_t page = sysconf(_SC_PAGESIZE);
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(first);
  // madvise needs a page-aligned start: with pages of 4096, 10000 goes down to 8192 and the length
  // grows by 1808.
  const std::uintptr_t pageStart = start / page * page;
  // Older kernels refuse the request; the pages then come on first touch.
  madvise(reinterpret_cast<void*>(pageStart), start + bytes - pageStart,
          MADV_POPULATE_WRITE);
#else
  (void)first;
  (void)bytes;
#endif
}

}  // namespace pellmora::platform
