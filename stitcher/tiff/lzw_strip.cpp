#include "stitcher/tiff/lzw_strip.h"

#include <algorithm>
#include <cstring>

namespace pellmora {
namespace {

constexpr unsigned kBitsMin = 9;
constexpr unsigned kBitsMax = 12;
constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstCode = 258;
// libtiff starts a new table as soon as this code has been given out, two
// short of what 12 bits can hold.
constexpr unsigned kTableFull = (1u << kBitsMax) - 2;
constexpr unsigned kCodes = 1u << kBitsMax;
// Input bytes between two looks at the compression ratio.
constexpr std::int64_t kCheckGap = 10000;

// Codes packed from the most significant bit, four bytes at a time.
class CodeWriter {
 public:
  explicit CodeWriter(std::uint8_t* out) : start_(out), out_(out) {}

  void put(unsigned code, unsigned bits) {
    pending_ = (pending_ << bits) | code;
    count_ += bits;
    if (count_ >= 32) {
      count_ -= 32;
      const auto word = static_cast<std::uint32_t>(pending_ >> count_);
      const std::uint32_t bigEndian = __builtin_bswap32(word);
      std::memcpy(out_, &bigEndian, 4);
      out_ += 4;
    }
  }

  // Writes what is left, the last byte filled up with zero bits; returns the
  // count of bytes written in all.
  std::size_t finish() {
    while (count_ >= 8) {
      count_ -= 8;
      *out_++ = static_cast<std::uint8_t>(pending_ >> count_);
    }
    if (count_ > 0) {
      *out_++ = static_cast<std::uint8_t>(pending_ << (8 - count_));
    }
    return static_cast<std::size_t>(out_ - start_);
  }

 private:
  std::uint8_t* start_;
  std::uint8_t* out_;
  std::uint64_t pending_ = 0;  // the low count_ bits are not written yet
  unsigned count_ = 0;
};

// libtiff's compression ratio: input bytes per output bit, 24.8 fixed point.
std::int64_t compressionRatio(std::int64_t inBytes, std::int64_t outBits) {
  if (inBytes > 0x007fffff) {
    const std::int64_t scaled = outBits >> 8;
    return scaled == 0 ? 0x7fffffff : inBytes / scaled;
  }
  return (inBytes << 8) / outBits;
}

// The most bytes that a strip of size bytes can be coded in: at most one
// 12-bit code per byte, one new start per 3836 codes or 10000 bytes, and the
// codes at both ends.
std::size_t codedBound(std::size_t size) {
  return size + size / 2 + size / 1024 + 16;
}

}  // namespace

LzwStripEncoder::LzwStripEncoder()
    : children_(new std::uint16_t[std::size_t{kCodes} << 8]()),
      keys_(new std::uint32_t[kCodes]) {
  // No real key matches, so codes that were never given out are never found.
  std::fill_n(keys_.get(), kCodes, ~std::uint32_t{0});
}

std::size_t LzwStripEncoder::encode(const BgrRows& rows,
                                    std::vector<std::uint8_t>& out) {
  const std::size_t rowBytes = 3 * rows.pixels;
  const std::size_t bound = codedBound(rowBytes * rows.rows);
  if (bound > codesCapacity_) {
    codes_.reset(new std::uint8_t[bound]);
    codesCapacity_ = bound;
  }
  std::uint16_t* const children = children_.get();
  std::uint32_t* const keys = keys_.get();
  CodeWriter writer(codes_.get());

  unsigned bits = kBitsMin;
  unsigned maxCode = (1u << bits) - 1;
  unsigned nextCode = kFirstCode;
  std::int64_t inBytes = 0;
  std::int64_t outBits = 0;
  std::int64_t checkpoint = kCheckGap;
  std::int64_t ratio = 0;
  unsigned prefix = 0;  // the code of the string matched so far

  const auto emit = [&](unsigned code) {
    writer.put(code, bits);
    outBits += bits;
  };
  const auto restart = [&] {
    ratio = 0;
    inBytes = 0;
    outBits = 0;
    nextCode = kFirstCode;
    emit(kClearCode);
    bits = kBitsMin;
    maxCode = (1u << bits) - 1;
  };
  const auto add = [&](unsigned byte) __attribute__((always_inline)) {
    ++inBytes;
    const std::uint32_t key = prefix << 8 | byte;
    const unsigned child = children[key];
    if (child < nextCode && keys[child] == key) {
      prefix = child;
      return;
    }
    emit(prefix);
    children[key] = static_cast<std::uint16_t>(nextCode);
    keys[nextCode] = key;
    ++nextCode;
    prefix = byte;
    if (nextCode == kTableFull) {
      restart();
    } else if (nextCode > maxCode) {
      ++bits;
      maxCode = (1u << bits) - 1;
    } else if (inBytes >= checkpoint) {
      checkpoint = inBytes + kCheckGap;
      const std::int64_t now = compressionRatio(inBytes, outBits);
      if (now <= ratio) {
        restart();
      } else {
        ratio = now;
      }
    }
  };

  emit(kClearCode);
  for (std::size_t row = 0; row < rows.rows; ++row) {
    const std::uint8_t* p = rows.first + row * rows.stride;
    if (row == 0) {
      prefix = p[2];
      ++inBytes;
    } else {
      add(p[2]);
    }
    add(p[1]);
    add(p[0]);
    const std::uint8_t* const end = p + rowBytes;
    for (p += 3; p != end; p += 3) {
      add(static_cast<std::uint8_t>(p[2] - p[-1]));
      add(static_cast<std::uint8_t>(p[1] - p[-2]));
      add(static_cast<std::uint8_t>(p[0] - p[-3]));
    }
  }
  emit(prefix);
  ++nextCode;
  if (nextCode == kTableFull) {
    emit(kClearCode);
    bits = kBitsMin;
  } else if (nextCode > maxCode) {
    ++bits;
  }
  emit(kEndCode);

  const std::size_t size = writer.finish();
  out.insert(out.end(), codes_.get(), codes_.get() + size);
  return size;
}

}  // namespace pellmora
