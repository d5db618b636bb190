#include "stacker/focus_fusion.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace pellmora {
namespace {

// Per exposure and channel, the factor that brings its mean to the mean of
// all exposures: flicker of the light or of the exposure time is evened out.
std::vector<cv::Scalar> evenGains(const std::vector<cv::Mat>& exposures) {
  std::vector<cv::Scalar> means(exposures.size());
  tbb::parallel_for(std::size_t{0}, exposures.size(),
                    [&](std::size_t i) { means[i] = cv::mean(exposures[i]); });
  cv::Scalar overall;
  for (const cv::Scalar& mean : means) overall += mean / double(means.size());
  std::vector<cv::Scalar> gains;
  for (const cv::Scalar& mean : means) {
    cv::Scalar gain;
    for (int c = 0; c < 3; ++c) {
      gain[c] = mean[c] > 0 ? overall[c] / mean[c] : 1;
    }
    gains.push_back(gain);
  }
  return gains;
}

// The part of exposure `image` seen through `warp` over `area` of the result,
// as CV_32FC3 times `gain`.
cv::Mat patchOf(const cv::Mat& image, const std::optional<cv::Matx23d>& warp,
                const cv::Rect& area, const cv::Scalar& gain) {
  cv::Mat patch = image(area);
  if (warp) {
    cv::Matx23d shifted = *warp;
    shifted(0, 2) += shifted(0, 0) * area.x + shifted(0, 1) * area.y;
    shifted(1, 2) += shifted(1, 0) * area.x + shifted(1, 1) * area.y;
    cv::warpAffine(image, patch, shifted, area.size(),
                   cv::INTER_CUBIC | cv::WARP_INVERSE_MAP,
                   cv::BORDER_REFLECT101);
  }
  cv::Mat scaled;
  patch.convertTo(scaled, CV_32F);
  cv::multiply(scaled, gain, scaled);
  return scaled;
}

// sum += image × weight, per channel; image CV_32FC3, weight CV_32F.
void addWeighted(const cv::Mat& image, const cv::Mat& weight, cv::Mat& sum) {
  for (int y = 0; y < image.rows; ++y) {
    const float* in = image.ptr<float>(y);
    const float* w = weight.ptr<float>(y);
    float* out = sum.ptr<float>(y);
    for (int x = 0; x < image.cols; ++x) {
      out[3 * x] += in[3 * x] * w[x];
      out[3 * x + 1] += in[3 * x + 1] * w[x];
      out[3 * x + 2] += in[3 * x + 2] * w[x];
    }
  }
}

// Per pixel, the weight of each exposure: its focus measure over the
// largest one there, to the power `sharpnessPower`, the weights summing to 1.
// Exposures nearly as sharp as the sharpest still count, which averages out
// their noise; clearly blurred ones drop out.
std::vector<cv::Mat> focusWeights(const std::vector<cv::Mat>& patches,
                                  const FusionSettings& settings) {
  std::vector<cv::Mat> weights;
  cv::Mat largest;
  for (const cv::Mat& patch : patches) {
    weights.push_back(focusMeasure(patch, settings) + 1e-6f);
    largest = largest.empty() ? weights.back().clone()
                              : cv::max(largest, weights.back());
  }
  cv::Mat total = cv::Mat::zeros(largest.size(), CV_32F);
  for (cv::Mat& weight : weights) {
    cv::divide(weight, largest, weight);
    cv::pow(weight, settings.sharpnessPower, weight);
    total += weight;
  }
  for (cv::Mat& weight : weights) cv::divide(weight, total, weight);
  return weights;
}

// Fuses `patches` (one area of every exposure), `levels` deep.
cv::Mat fusePatches(const std::vector<cv::Mat>& patches, int levels,
                    const FusionSettings& settings) {
  const std::vector<cv::Mat> weights = focusWeights(patches, settings);
  std::vector<cv::Mat> sums;
  cv::Size size = patches.front().size();
  for (int l = 0; l <= levels; ++l) {
    sums.push_back(cv::Mat::zeros(size, CV_32FC3));
    size = {(size.width + 1) / 2, (size.height + 1) / 2};
  }
  std::vector<cv::Mat> weightLevels(levels + 1);
  for (std::size_t i = 0; i < patches.size(); ++i) {
    weightLevels[0] = weights[i];
    cv::Mat level = patches[i];
    for (int l = 0; l < levels; ++l) {
      cv::Mat smaller, expanded;
      cv::pyrDown(level, smaller);
      cv::pyrUp(smaller, expanded, level.size());
      addWeighted(level - expanded, weightLevels[l], sums[l]);
      cv::pyrDown(weightLevels[l], weightLevels[l + 1]);
      level = smaller;
    }
    addWeighted(level, weightLevels[levels], sums[levels]);
  }
  cv::Mat image = sums[levels];
  for (int l = levels - 1; l >= 0; --l) {
    cv::Mat expanded;
    cv::pyrUp(image, expanded, sums[l].size());
    image = expanded + sums[l];
  }
  return image;
}

// `value` rounded down to a multiple of `step`, at least 0.
int floorTo(int value, int step) { return std::max(0, value / step * step); }

// `value` rounded up to a multiple of `step`, at most `limit`.
int ceilTo(int value, int step, int limit) {
  return std::min(limit, (value + step - 1) / step * step);
}

}  // namespace

cv::Mat focusMeasure(const cv::Mat& patch, const FusionSettings& settings) {
  cv::Mat grey, laplacian, energy;
  cv::cvtColor(patch, grey, cv::COLOR_BGR2GRAY);
  if (grey.depth() != CV_32F) grey.convertTo(grey, CV_32F);
  cv::GaussianBlur(grey, grey, {0, 0}, settings.detailSigma);
  cv::Laplacian(grey, laplacian, CV_32F, 3);
  cv::multiply(laplacian, laplacian, energy);
  cv::GaussianBlur(energy, energy, {0, 0}, settings.focusSigma);
  return energy;
}

cv::Mat fuseExposures(const std::vector<cv::Mat>& exposures,
                      const std::vector<std::optional<cv::Matx23d>>& warps,
                      const FusionSettings& settings) {
  CV_Assert(!exposures.empty() && exposures.size() == warps.size());
  const cv::Size size = exposures.front().size();
  int levels = settings.levels;
  while (levels > 0 && (std::min(size.width, size.height) >> levels) < 8) {
    --levels;
  }
  const int grid = 1 << levels;
  const std::vector<cv::Scalar> gains = evenGains(exposures);
  std::vector<cv::Rect> tiles;
  for (int y = 0; y < size.height; y += settings.tileSide) {
    for (int x = 0; x < size.width; x += settings.tileSide) {
      tiles.emplace_back(x, y, std::min(settings.tileSide, size.width - x),
                         std::min(settings.tileSide, size.height - y));
    }
  }
  cv::Mat result(size, CV_8UC3);
  tbb::parallel_for(std::size_t{0}, tiles.size(), [&](std::size_t t) {
    const cv::Rect& tile = tiles[t];
    const int x0 = floorTo(tile.x - settings.margin, grid);
    const int y0 = floorTo(tile.y - settings.margin, grid);
    const cv::Rect area(
        x0, y0, ceilTo(tile.br().x + settings.margin, grid, size.width) - x0,
        ceilTo(tile.br().y + settings.margin, grid, size.height) - y0);
    std::vector<cv::Mat> patches;
    for (std::size_t i = 0; i < exposures.size(); ++i) {
      patches.push_back(patchOf(exposures[i], warps[i], area, gains[i]));
    }
    const cv::Mat fused = fusePatches(patches, levels, settings);
    fused(tile - area.tl()).convertTo(result(tile), CV_8U);
  });
  return result;
}

}  // namespace pellmora
