// The measured steps of the benchmark, each run in a child process by
// bench_stitch itself. Each prints "key value" lines on standard output.
#pragma once

#include <string>
#include <vector>

#include "stitcher/stitcher.h"

namespace pellmora::bench {

// Every step also prints "cpu-seconds": the CPU time, user and system, that
// the step took on all its threads.

// Decodes every image once with cv::imread on the given number of threads;
// prints "seconds" and "pixels".
void decodeImages(int threads, const std::vector<std::string>& images);

// Reads source (not timed), then writes it to output with "imwrite"
// (cv::imwrite) or "tiff" (the parallel writer on the given number of
// threads); prints "seconds" and "added-peak-bytes" (how far the write
// raised the peak resident memory above the image's).
void writeImage(const std::string& writer, int threads,
                const std::string& source, const std::string& output);

// Writes rows x columns of random pixels (which LZW cannot shrink) with the
// parallel writer; prints "seconds" and "bytes".
void writeNoise(int rows, long columns, const std::string& output);

// Stitches images into output with the engine in `mode`, with "Mask
// Images" when `mask`; prints "seconds", "written" (1 when the output was
// written) and "working-peak-bytes": the most resident memory seen, sampled
// every few milliseconds, less the buffers the engine's pool kept for reuse
// at that moment.
void stitchImages(const std::string& output,
                  const std::vector<std::string>& images, PlacementMode mode,
                  bool mask);

// Stitches images into output as the straightforward method does: a new
// canvas per pair, every image read and both strips searched on one
// thread, the output written by cv::imwrite; prints as stitchImages.
void stitchStraightforwardly(const std::string& output,
                             const std::vector<std::string>& images);

// Whether this build can run stitchWithVips.
bool vipsAvailable();

// Stitches images into an LZW TIFF at output with libvips' mosaic chain:
// each image joins the mosaic so far, vips finding the offset around the
// middle of the nominal overlap; prints as stitchImages.
void stitchWithVips(const std::string& output,
                    const std::vector<std::string>& images);

}  // namespace pellmora::bench
