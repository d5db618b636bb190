#include "stitcher/translation_refinement.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "image/buffer_pool.h"
#include "stitcher/offset_estimation.h"
#include "stitcher/tuning.h"

namespace pellmora {

cv::Point2d secondCorner(cv::Size first, cv::Size second, OffsetPair offsets) {
  const int k = stripWidth(second.width);
  return {first.width - k + offsets.x_offset, offsets.y_offset};
}

OffsetPair offsetsOfCorner(cv::Size first, cv::Size second,
                           cv::Point2d corner) {
  const int k = stripWidth(second.width);
  return {corner.x - (first.width - k), corner.y};
}

cv::Rect overlapWindow(cv::Size first, cv::Size second, OffsetPair offsets,
                       int margin, cv::Size limit) {
  const cv::Point2d corner = secondCorner(first, second, offsets);
  const int left =
      static_cast<int>(std::ceil(std::max(0.0, corner.x))) + margin;
  const int top = static_cast<int>(std::ceil(std::max(0.0, corner.y))) + margin;
  const int right = static_cast<int>(std::floor(std::min<double>(
                        first.width, corner.x + second.width))) -
                    margin;
  const int bottom = static_cast<int>(std::floor(std::min<double>(
                         first.height, corner.y + second.height))) -
                     margin;
  if (right <= left || bottom <= top) return {};
  const int width = std::min(right - left, limit.width);
  const int height = std::min(bottom - top, limit.height);
  return {left + (right - left - width) / 2, top + (bottom - top - height) / 2,
          width, height};
}

namespace {

// Scale in pixels of the shading left out of the refinement, well above the
// scale of the detail it aligns.
constexpr double kShadingSigma = 8.0;

// Cells around the correlation peak that belong to it.
constexpr int kPeakRadius = 3;

cv::Mat greyFloat(const cv::Mat& block) {
  cv::Mat grey, result;
  if (block.channels() == 3) {
    cv::cvtColor(block, grey, cv::COLOR_BGR2GRAY);
  } else {
    grey = block;
  }
  grey.convertTo(result, CV_32F);
  return result;
}

// Detail only: the grey block less its smooth shading, so that vignetting
// and uneven light, which differ from one photograph to the next, do not
// pull the alignment.
cv::Mat greyDetail(const cv::Mat& block) {
  const cv::Mat grey = greyFloat(block);
  cv::Mat shading;
  cv::GaussianBlur(grey, shading, cv::Size(0, 0), kShadingSigma);
  return grey - shading;
}

}  // namespace

std::optional<OffsetPair> refineTranslation(const cv::Mat& first,
                                            const cv::Mat& second,
                                            OffsetPair seed, double tolerance,
                                            double minimumCorrelation,
                                            cv::Size windowLimit) {
  // The search moves the second image by up to `tolerance`, so the window
  // keeps that far from the overlap's edges.
  const int margin = static_cast<int>(std::ceil(tolerance)) + 4;
  const cv::Rect window =
      overlapWindow(first.size(), second.size(), seed, margin, windowLimit);
  if (window.width < 32 || window.height < 32) return std::nullopt;
  const cv::Point2d corner = secondCorner(first.size(), second.size(), seed);
  // The same part of the second image, with the margin around it.
  const cv::Rect around =
      cv::Rect(static_cast<int>(std::floor(window.x - corner.x)) - margin,
               static_cast<int>(std::floor(window.y - corner.y)) - margin,
               window.width + 2 * margin + 1, window.height + 2 * margin + 1) &
      cv::Rect(cv::Point(), second.size());
  const cv::Mat templateGrey = greyDetail(first(window));
  const cv::Mat inputGrey = greyDetail(second(around));
  // input(x + tx, y + ty) matches template(x, y).
  cv::Mat warp = cv::Mat::eye(2, 3, CV_32F);
  warp.at<float>(0, 2) = static_cast<float>(window.x - corner.x - around.x);
  warp.at<float>(1, 2) = static_cast<float>(window.y - corner.y - around.y);
  double correlation = 0;
  try {
    correlation = cv::findTransformECC(
        templateGrey, inputGrey, warp, cv::MOTION_TRANSLATION,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 50,
                         1e-4),
        cv::noArray(), 5);
  } catch (const cv::Exception&) {
    return std::nullopt;  // the search did not converge
  }
  const cv::Point2d refined(window.x - around.x - double(warp.at<float>(0, 2)),
                            window.y - around.y - double(warp.at<float>(1, 2)));
  if (correlation < minimumCorrelation ||
      std::fabs(refined.x - corner.x) > tolerance ||
      std::fabs(refined.y - corner.y) > tolerance) {
    return std::nullopt;
  }
  return offsetsOfCorner(first.size(), second.size(), refined);
}

CoarseStrip coarseStrip(const cv::Mat& strip) {
  int factor = 1;
  while (strip.rows > factor * kCoarseRows) factor *= 2;
  // Whole blocks of factor x factor pixels, so that a shrunk pixel is
  // exactly `factor` pixels of the strip in both directions; halved step
  // by step, the library's fastest area shrink.
  cv::Mat shrunk = strip(cv::Rect(0, 0, strip.cols - strip.cols % factor,
                                  strip.rows - strip.rows % factor));
  for (int left = factor; left > 1; left /= 2) {
    cv::Mat half = pooledMat();
    cv::resize(shrunk, half, cv::Size(shrunk.cols / 2, shrunk.rows / 2), 0, 0,
               cv::INTER_AREA);
    shrunk = half;
  }
  CoarseStrip coarse;
  coarse.scale = 1.0 / factor;
  coarse.grey = pooledMat();
  cv::cvtColor(shrunk, coarse.grey, cv::COLOR_BGR2GRAY);
  return coarse;
}

namespace {

// The weights of a Gaussian of `bandwidth` cycles per pixel over the
// frequencies of a transform `length` cells long, in the transform's order
// (0, 1, ..., then the negative ones).
std::vector<float> gaussianOverFrequencies(int length, double bandwidth) {
  std::vector<float> weights(length);
  for (int i = 0; i < length; ++i) {
    const double frequency = (i <= length / 2 ? i : i - length) /
                             static_cast<double>(length);
    weights[i] = static_cast<float>(
        std::exp(-frequency * frequency / (2 * bandwidth * bandwidth)));
  }
  return weights;
}

// `cross`, a complex spectrum, normalised to unit magnitude and weighted by
// a Gaussian of `bandwidth` cycles per pixel.
void normaliseWithin(cv::Mat& cross, double bandwidth) {
  const std::vector<float> across =
      gaussianOverFrequencies(cross.cols, bandwidth);
  const std::vector<float> down = gaussianOverFrequencies(cross.rows, bandwidth);
  for (int row = 0; row < cross.rows; ++row) {
    auto* cell = cross.ptr<cv::Vec2f>(row);
    for (int column = 0; column < cross.cols; ++column) {
      const float magnitude =
          std::sqrt(cell[column][0] * cell[column][0] +
                    cell[column][1] * cell[column][1]) +
          1e-6f;
      const float weight = down[row] * across[column] / magnitude;
      cell[column][0] *= weight;
      cell[column][1] *= weight;
    }
  }
}

// The phase correlation surface of two blocks of one size: the inverse
// transform of their normalised cross-power spectrum, windowed against the
// edges, and weighted by a Gaussian of `bandwidth` cycles per pixel when
// that is above 0. Its maximum lies at the shift of `b` against `a`,
// cyclically.
cv::Mat correlationSurface(const cv::Mat& a, const cv::Mat& b,
                           double bandwidth) {
  cv::Mat hann;
  cv::createHanningWindow(hann, a.size(), CV_32F);
  cv::Mat fa, fb;
  cv::dft(a.mul(hann), fa, cv::DFT_COMPLEX_OUTPUT);
  cv::dft(b.mul(hann), fb, cv::DFT_COMPLEX_OUTPUT);
  cv::Mat cross;
  cv::mulSpectrums(fb, fa, cross, 0, true);
  if (bandwidth > 0) {
    normaliseWithin(cross, bandwidth);
  } else {
    cv::Mat planes[2];
    cv::split(cross, planes);
    cv::Mat magnitude;
    cv::magnitude(planes[0], planes[1], magnitude);
    magnitude += 1e-6f;
    cv::divide(planes[0], magnitude, planes[0]);
    cv::divide(planes[1], magnitude, planes[1]);
    cv::merge(planes, 2, cross);
  }
  cv::Mat surface;
  cv::idft(cross, surface, cv::DFT_REAL_OUTPUT | cv::DFT_SCALE);
  return surface;
}

// The longest length up to `length` whose Fourier transform is fast: a
// product of 2, 3 and 5 only (a length with a large prime factor takes
// several times as long).
int fastTransformLength(int length) {
  for (int n = length; n > 1; --n) {
    int rest = n;
    for (const int factor : {2, 3, 5}) {
      while (rest % factor == 0) rest /= factor;
    }
    if (rest == 1) return n;
  }
  return length;
}

// The offset of `index` from 0 on a cyclic axis of `length` cells.
int cyclic(int index, int length) {
  return index > length / 2 ? index - length : index;
}

// The fraction to add to a maximum at `centre` from its two neighbours.
double parabolicPeak(float before, float centre, float after) {
  const double curvature = before - 2.0 * centre + after;
  return curvature < 0 ? 0.5 * (before - after) / curvature : 0.0;
}

// The same for a peak shaped as a Gaussian: the parabola through the
// logarithms of the three values, where all are above 0.
double gaussianPeak(float before, float centre, float after) {
  if (before <= 0 || centre <= 0 || after <= 0) {
    return parabolicPeak(before, centre, after);
  }
  return parabolicPeak(std::log(before), std::log(centre), std::log(after));
}

// The shift, peak and clarity that the maximum of `surface` gives; cells
// within `radius` of the maximum belong to its peak. The fraction is fitted
// to a Gaussian peak when `gaussian`.
PhaseEstimate peakOf(const cv::Mat& surface, double stripScale, int radius,
                     bool gaussian) {
  const cv::Size size = surface.size();
  cv::Point at;
  double peak = 0;
  cv::minMaxLoc(surface, nullptr, &peak, nullptr, &at);
  const auto cell = [&](int row, int column) {
    return surface.at<float>((row + size.height) % size.height,
                             (column + size.width) % size.width);
  };
  const auto fraction = gaussian ? gaussianPeak : parabolicPeak;
  const double fractionX =
      fraction(cell(at.y, at.x - 1), cell(at.y, at.x), cell(at.y, at.x + 1));
  const double fractionY =
      fraction(cell(at.y - 1, at.x), cell(at.y, at.x), cell(at.y + 1, at.x));
  // The highest value away from the peak: a flat or repetitive overlap has
  // rivals close to the peak's height.
  cv::Mat away = surface.clone();
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      away.at<float>((at.y + dy + size.height) % size.height,
                     (at.x + dx + size.width) % size.width) = 0;
    }
  }
  double rival = 0;
  cv::minMaxLoc(away, nullptr, &rival);
  const cv::Point2d shift(cyclic(at.x, size.width) + fractionX,
                          cyclic(at.y, size.height) + fractionY);
  const double toFullSize = 1.0 / stripScale;
  // Content at column c of the first strip is at column c − x of the second.
  PhaseEstimate estimate;
  estimate.offsets = {-shift.x * toFullSize, -shift.y * toFullSize};
  estimate.peak = peak;
  estimate.clarity = rival > 0 ? peak / rival : peak > 0 ? 1e9 : 0;
  return estimate;
}

// The two grey strips cut to the same size, fast to transform.
std::pair<cv::Mat, cv::Mat> sameSizeBlocks(const cv::Mat& firstGrey,
                                           const cv::Mat& secondGrey) {
  const cv::Size size(
      fastTransformLength(std::min(firstGrey.cols, secondGrey.cols)),
      fastTransformLength(std::min(firstGrey.rows, secondGrey.rows)));
  return {greyFloat(firstGrey(cv::Rect(cv::Point(), size))),
          greyFloat(secondGrey(cv::Rect(cv::Point(), size)))};
}

}  // namespace

PhaseEstimate phaseCorrelateStrips(const cv::Mat& firstGrey,
                                   const cv::Mat& secondGrey,
                                   double stripScale) {
  const auto [first, second] = sameSizeBlocks(firstGrey, secondGrey);
  return peakOf(correlationSurface(first, second, 0), stripScale,
                kPeakRadius, false);
}

PhaseEstimate bandLimitedPhase(const cv::Mat& firstGrey,
                               const cv::Mat& secondGrey, double stripScale) {
  auto [first, second] = sameSizeBlocks(firstGrey, secondGrey);
  // Without their means, the window's own shape, which does not move with
  // the content, adds nothing to the low frequencies that weigh most.
  first -= cv::mean(first);
  second -= cv::mean(second);
  // The weighted peak is a Gaussian of 1 / (2 pi bandwidth) cells; its
  // rivals lie beyond three times that.
  const int radius = static_cast<int>(
      std::ceil(3.0 / (2 * std::numbers::pi * kPhaseBandwidth))) + 1;
  return peakOf(correlationSurface(first, second, kPhaseBandwidth),
                stripScale, radius, true);
}

}  // namespace pellmora
