#include "stitcher/tiff/lzw_strip.h"

#include <algorithm>
#include <array>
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

constexpr unsigned kSlotBits = 15;
constexpr unsigned kSlots = 1u << kSlotBits;
constexpr unsigned kSlotMask = kSlots - 1;
constexpr std::uint32_t kEmptySlot = ~std::uint32_t{0};

// Strings of two bytes have a place each in a table of their own; longer
// ones are hashed into kSlots slots. A string is known by its place: its
// slot, kSlots + (first byte << 8 | second byte) for two bytes, and
// kSingles + byte for one. The slot of "string, byte" follows from the
// string's place without reading the table, so that matching a long string
// waits on no memory read.
constexpr unsigned kPairs = 1u << 16;
constexpr unsigned kSingles = kSlots + kPairs;
constexpr unsigned kPlaces = kSingles + 256;
constexpr std::uint16_t kNoCode = 0xFFFF;

unsigned singleOf(unsigned byte) { return kSingles + byte; }

unsigned pairOf(unsigned first, unsigned second) {
  return kSlots + (first << 8 | second);
}

// Each byte's own spread over the slots.
constexpr std::array<std::uint16_t, 256> kByteSpread = [] {
  std::array<std::uint16_t, 256> spread{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    spread[byte] =
        static_cast<std::uint16_t>((byte * 0x9E3779B1u) >> (32 - kSlotBits));
  }
  return spread;
}();

unsigned firstSlot(unsigned string, unsigned byte) {
  return (9 * string + kByteSpread[byte]) & kSlotMask;
}

// Codes packed from the most significant bit: the pending bits sit at the
// top of a 64-bit word, and every code stores that word whole, moving on by
// the bytes completed. The buffer needs 8 bytes to spare.
class CodeWriter {
 public:
  explicit CodeWriter(std::uint8_t* out) : start_(out), out_(out) {}

  void put(unsigned code, unsigned bits) {
    pending_ |= std::uint64_t{code} << (64 - count_ - bits);
    count_ += bits;
    const std::uint64_t bigEndian = __builtin_bswap64(pending_);
    std::memcpy(out_, &bigEndian, 8);
    const unsigned bytes = count_ >> 3;
    out_ += bytes;
    pending_ <<= 8 * bytes;
    count_ &= 7;
  }

  // Bits put so far.
  std::int64_t bitsWritten() const { return 8 * (out_ - start_) + count_; }

  // Completes the last byte with zero bits (already there); returns the count
  // of bytes written in all.
  std::size_t finish() {
    return static_cast<std::size_t>(out_ - start_) + (count_ > 0 ? 1 : 0);
  }

 private:
  std::uint8_t* start_;
  std::uint8_t* out_;
  std::uint64_t pending_ = 0;  // count_ bits from the top are not complete
  unsigned count_ = 0;
};

// libtiff's compression ratio: input bytes per output bit, 24.8 fixed point.
// libtiff scales differently past 2^23 input bytes, which a table never
// reaches: its 3836 strings, the k-th at most k bytes long, cover 7.4 MB.
std::int64_t compressionRatio(std::int64_t inBytes, std::int64_t outBits) {
  return (inBytes << 8) / outBits;
}

// The most bytes that a strip of size bytes can be coded in: at most one
// 12-bit code per byte, one new start per 3836 codes or 10000 bytes, the
// codes at both ends, and the writer's spare bytes.
std::size_t codedBound(std::size_t size) {
  return size + size / 2 + size / 1024 + 32;
}

}  // namespace

LzwStripEncoder::LzwStripEncoder()
    : strings_(new std::uint32_t[kSlots]),
      codes_(new std::uint16_t[kPlaces]),
      placeOfCode_(new std::uint32_t[kCodes]) {
  std::fill_n(strings_.get(), kSlots, kEmptySlot);
  std::fill_n(codes_.get() + kSlots, kPairs, kNoCode);
  for (unsigned byte = 0; byte < 256; ++byte) codes_[singleOf(byte)] = byte;
}

std::size_t LzwStripEncoder::encode(const BgrRows& rows,
                                    std::vector<std::uint8_t>& out) {
  const std::size_t rowBytes = 3 * rows.pixels;
  const std::size_t bound = codedBound(rowBytes * rows.rows);
  if (bound > codedCapacity_) {
    coded_.reset(new std::uint8_t[bound]);
    codedCapacity_ = bound;
  }
  std::uint32_t* const strings = strings_.get();
  std::uint16_t* const codes = codes_.get();
  std::uint32_t* const placeOfCode = placeOfCode_.get();
  // Forgets the strings of the codes given out.
  const auto emptyTable = [&](unsigned endCode) {
    for (unsigned code = kFirstCode; code < endCode; ++code) {
      const unsigned place = placeOfCode[code];
      if (place < kSlots) {
        strings[place] = kEmptySlot;
      } else {
        codes[place] = kNoCode;
      }
    }
  };
  CodeWriter writer(coded_.get());

  unsigned bits = kBitsMin;
  unsigned nextCode = kFirstCode;
  // The code whose giving out widens the codes or fills the table.
  unsigned eventCode = 1u << bits;
  std::int64_t startBytes = 0;  // of the strip, before the last clear code
  std::int64_t startBits = 0;   // written before the last clear code
  std::int64_t checkpoint = kCheckGap;
  std::int64_t ratio = 0;
  unsigned matched = 0;  // the string matched so far

  const auto clear = [&] {
    startBits = writer.bitsWritten();
    writer.put(kClearCode, bits);
    bits = kBitsMin;
    eventCode = 1u << bits;
  };
  const auto restart = [&](std::int64_t consumed) {
    ratio = 0;
    startBytes = consumed;
    emptyTable(nextCode);
    nextCode = kFirstCode;
    clear();
  };
  // Adds the strip's byte that makes consumed bytes in all.
  const auto add = [&](unsigned byte, std::int64_t consumed)
      __attribute__((always_inline)) {
    unsigned place;
    if (matched >= kSingles) {
      place = pairOf(matched - kSingles, byte);
      if (__builtin_expect(codes[place] != kNoCode, 1)) {
        matched = place;
        return;
      }
      writer.put(codes[matched], bits);
    } else {
      const std::uint32_t key = matched << 8 | byte;
      place = firstSlot(matched, byte);
      std::uint32_t string = strings[place];
      if (__builtin_expect(string == key, 1)) {
        matched = place;
        return;
      }
      while (string != kEmptySlot) {
        place = (place + 1) & kSlotMask;
        string = strings[place];
        if (string == key) {
          matched = place;
          return;
        }
      }
      writer.put(codes[matched], bits);
      strings[place] = key;
    }
    codes[place] = static_cast<std::uint16_t>(nextCode);
    placeOfCode[nextCode] = place;
    ++nextCode;
    matched = singleOf(byte);
    if (nextCode == eventCode) {
      if (nextCode == kTableFull) {
        restart(consumed);
      } else {
        ++bits;
        eventCode = bits == kBitsMax ? kTableFull : 1u << bits;
      }
    } else if (consumed - startBytes >= checkpoint) {
      const std::int64_t inBytes = consumed - startBytes;
      checkpoint = inBytes + kCheckGap;
      const std::int64_t now =
          compressionRatio(inBytes, writer.bitsWritten() - startBits);
      if (now <= ratio) {
        restart(consumed);
      } else {
        ratio = now;
      }
    }
  };

  clear();
  for (std::size_t row = 0; row < rows.rows; ++row) {
    const std::uint8_t* const start = rows.first + row * rows.stride;
    const auto before = static_cast<std::int64_t>(row * rowBytes);
    if (row == 0) {
      matched = singleOf(start[2]);
    } else {
      add(start[2], before + 1);
    }
    add(start[1], before + 2);
    add(start[0], before + 3);
    const std::uint8_t* const end = start + rowBytes;
    for (const std::uint8_t* p = start + 3; p != end; p += 3) {
      const std::int64_t at = before + (p - start);
      add(static_cast<std::uint8_t>(p[2] - p[-1]), at + 1);
      add(static_cast<std::uint8_t>(p[1] - p[-2]), at + 2);
      add(static_cast<std::uint8_t>(p[0] - p[-3]), at + 3);
    }
  }
  writer.put(codes[matched], bits);
  if (nextCode + 1 == eventCode) {
    if (nextCode + 1 == kTableFull) {
      writer.put(kClearCode, bits);
      bits = kBitsMin;
    } else {
      ++bits;
    }
  }
  writer.put(kEndCode, bits);
  emptyTable(nextCode);

  const std::size_t size = writer.finish();
  out.insert(out.end(), coded_.get(), coded_.get() + size);
  return size;
}

}  // namespace pellmora
