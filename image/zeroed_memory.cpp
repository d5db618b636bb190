/*
 * Gets zero-filled memory straight from the operating system, which the object owns until its
 * destructor gives it back, and can ask for its pages ahead of use.
 */
#include "image/zeroed_memory.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace pellmora {

// Zero bytes become one, since mmap refuses an empty mapping.
ZeroedMemory::ZeroedMemory(std::size_t bytes) : size_(bytes == 0 ? 1 : bytes) {
#ifdef _WIN32
  void* memory =
      VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (memory == nullptr) throw std::bad_alloc();
#else
  void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
#endif
  data_ = static_cast<unsigned char*>(memory);
}

ZeroedMemory::~ZeroedMemory() {
#ifdef _WIN32
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  VirtualFree(data_, 0, MEM_RELEASE);
#else
  munmap(data_, size_);
#endif
}

void supplyPages(unsigned char* first, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  static const std::uintptr_t page = sysconf(_SC_PAGESIZE);
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(first);
  // madvise needs a page-aligned start: with 4096-byte pages, 10000 becomes 8192 and the length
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

}  // namespace pellmora
