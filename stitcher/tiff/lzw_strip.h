// The compressed bytes of one strip of an 8-bit RGB TIFF with LZW and
// horizontal differencing (Predictor 2), exactly as libtiff 4.5 writes them:
// each row's samples are replaced by their difference (modulo 256) from the
// same sample of the pixel before, the first pixel of a row kept as it is,
// and the strip's bytes are then coded as libtiff codes them: a clear code
// first, codes of 9 to 12 bits packed from the most significant bit, a new
// start when the table fills or, checked every 10000 bytes, when the
// compression ratio stops improving, and an end code, zero-padded to a byte.
//
// Why libtiff's coder is not enough: the strips' coding is most of the time
// of writing a stitched core, and this encoder, reading the BGR rows as they
// are, does it 2.1 times as fast on one thread (183-192 MB/s of pixels
// against libtiff's 88-90 MB/s, given the strips already in RGB order;
// bench/tiff_strip measures both). How its bytes are guarded: they must be
// libtiff's, byte for byte, so that the file is cv::imwrite's. The tests
// beside it compare the two on a table of strips (the table filling, the
// ratio's checks on an exact byte, one encoder for strips in turn), the
// writer's tests compare whole files with cv::imwrite's, and the fuzz target
// lzw_strip_fuzz compares them on any input. libtiff's coder takes its place
// in the writer (see libtiff_strip.h) through TiffWriteOptions::coder, or
// for a whole build with PELLMORA_LIBTIFF_LZW=ON; the writer's tests run
// both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellmora {

// Pixels are given in OpenCV's BGR order and written in the TIFF's RGB order.
struct BgrRows {
  const std::uint8_t* first = nullptr;  // the strip's first row
  std::size_t stride = 0;               // bytes from one row to the next
  std::size_t pixels = 0;               // per row, at least 1
  std::size_t rows = 0;                 // at least 1
};

class LzwStripEncoder {
 public:
  LzwStripEncoder();

  LzwStripEncoder(const LzwStripEncoder&) = delete;
  LzwStripEncoder& operator=(const LzwStripEncoder&) = delete;

  // Appends the strip of rows (left unchanged) to out; returns the count of
  // bytes appended. One thread uses an encoder at a time.
  std::size_t encode(const BgrRows& rows, std::vector<std::uint8_t>& out);

 private:
  // The string table: strings of two bytes by their bytes, longer ones
  // hashed with linear probing, each slot holding a string (the place of its
  // prefix << 8 | its last byte) or nothing. codes_ gives the code of the
  // string at each place, and kNoCode for two bytes not in the table;
  // placeOfCode_ lets a new table forget just the strings given codes.
  std::unique_ptr<std::uint32_t[]> strings_;
  std::unique_ptr<std::uint16_t[]> codes_;
  std::unique_ptr<std::uint32_t[]> placeOfCode_;
  // Room for the coded bytes of the largest strip so far.
  std::unique_ptr<std::uint8_t[]> coded_;
  std::size_t codedCapacity_ = 0;
};

}  // namespace pellmora
