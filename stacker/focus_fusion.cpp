#include "stacker/focus_fusion.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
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

// Sets `patch` to the part of exposure `image` seen through `warp` over
// `area` of the result: warped into `warped`, or without a warp a view of
// `image`.
void patchInto(const cv::Mat& image, const std::optional<cv::Matx23d>& warp,
               const cv::Rect& area, cv::Mat& warped, cv::Mat& patch) {
  if (!warp) {
    patch = image(area);
    return;
  }
  cv::Matx23d shifted = *warp;
  shifted(0, 2) += shifted(0, 0) * area.x + shifted(0, 1) * area.y;
  shifted(1, 2) += shifted(1, 0) * area.x + shifted(1, 1) * area.y;
  cv::warpAffine(image, warped, shifted, area.size(),
                 cv::INTER_CUBIC | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT101);
  patch = warped;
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

// Buffers that one tile's fusion works in. They are kept for the next tile,
// so that an image allocates memory for its first tiles only.
struct Workspace {
  std::vector<cv::Mat> patches;       // the tile's area of each exposure
  std::vector<cv::Mat> warped;        // those of them that were warped
  std::vector<cv::Mat> weights;       // per exposure
  std::vector<cv::Mat> levels;        // an exposure's Gaussian pyramid
  std::vector<cv::Mat> expanded;      // per level, the next one expanded
  std::vector<cv::Mat> weightLevels;  // a weight's Gaussian pyramid
  std::vector<cv::Mat> sums;          // the blended Laplacian pyramid
  cv::Mat grey, smooth, largest, total;
};

// Idle workspaces, at most one per tile that ever ran at the same time.
class WorkspacePool {
 public:
  std::unique_ptr<Workspace> take() {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return std::make_unique<Workspace>();
    std::unique_ptr<Workspace> workspace = std::move(idle_.back());
    idle_.pop_back();
    return workspace;
  }
  void give(std::unique_ptr<Workspace> workspace) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(workspace));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<Workspace>> idle_;
};

WorkspacePool& workspaces() {
  static WorkspacePool pool;
  return pool;
}

void measureFocus(const cv::Mat& patch, const FusionSettings& settings,
                  cv::Mat& grey, cv::Mat& smooth, cv::Mat& energy) {
  cv::cvtColor(patch, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(smooth, CV_32F);
  cv::GaussianBlur(smooth, energy, {0, 0}, settings.detailSigma);
  cv::Laplacian(energy, smooth, CV_32F, 3);
  cv::multiply(smooth, smooth, smooth);
  // Two box filters: nearly a Gaussian of focusSigma, at a fixed cost.
  const int box =
      2 * cvRound(
              (std::sqrt(6 * settings.focusSigma * settings.focusSigma + 1) -
               1) /
              2) +
      1;
  cv::boxFilter(smooth, energy, CV_32F, {box, box});
  cv::boxFilter(energy, energy, CV_32F, {box, box});
}

// Per pixel, the weight of each exposure: its focus measure over the
// largest one there, to the power `sharpnessPower`, the weights summing to 1.
// Exposures nearly as sharp as the sharpest still count, which averages out
// their noise; clearly blurred ones drop out.
void focusWeights(Workspace& work, const std::vector<cv::Scalar>& gains,
                  const FusionSettings& settings) {
  const std::size_t count = work.patches.size();
  work.weights.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    cv::Mat& weight = work.weights[i];
    measureFocus(work.patches[i], settings, work.grey, work.smooth, weight);
    // The measure is quadratic in brightness: as if of the evened exposure.
    const double gain = (gains[i][0] + gains[i][1] + gains[i][2]) / 3;
    weight.convertTo(weight, CV_32F, gain * gain, 1e-6);
    if (i == 0) {
      weight.copyTo(work.largest);
    } else {
      cv::max(work.largest, weight, work.largest);
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    cv::Mat& weight = work.weights[i];
    cv::divide(weight, work.largest, weight);
    cv::pow(weight, settings.sharpnessPower, weight);
    if (i == 0) {
      weight.copyTo(work.total);
    } else {
      work.total += weight;
    }
  }
  for (cv::Mat& weight : work.weights) cv::divide(weight, work.total, weight);
}

// Fuses `work.patches` (one area of every exposure, CV_8UC3), their
// brightness evened by `gains`, `levels` deep; the result is work.sums[0].
void fusePatches(Workspace& work, const std::vector<cv::Scalar>& gains,
                 int levels, const FusionSettings& settings) {
  focusWeights(work, gains, settings);
  work.sums.resize(levels + 1);
  work.levels.resize(levels + 1);
  work.expanded.resize(levels);
  work.weightLevels.resize(levels + 1);
  cv::Size size = work.patches.front().size();
  for (int l = 0; l <= levels; ++l) {
    work.sums[l].create(size, CV_32FC3);
    work.sums[l].setTo(0);
    size = {(size.width + 1) / 2, (size.height + 1) / 2};
  }
  for (std::size_t i = 0; i < work.patches.size(); ++i) {
    work.patches[i].convertTo(work.levels[0], CV_32F);
    cv::multiply(work.levels[0], gains[i], work.levels[0]);
    work.weightLevels[0] = work.weights[i];
    for (int l = 0; l < levels; ++l) {
      cv::pyrDown(work.levels[l], work.levels[l + 1]);
      cv::pyrUp(work.levels[l + 1], work.expanded[l], work.levels[l].size());
      cv::subtract(work.levels[l], work.expanded[l], work.expanded[l]);
      addWeighted(work.expanded[l], work.weightLevels[l], work.sums[l]);
      cv::pyrDown(work.weightLevels[l], work.weightLevels[l + 1]);
    }
    addWeighted(work.levels[levels], work.weightLevels[levels],
                work.sums[levels]);
  }
  for (int l = levels - 1; l >= 0; --l) {
    cv::pyrUp(work.sums[l + 1], work.expanded[l], work.sums[l].size());
    cv::add(work.sums[l], work.expanded[l], work.sums[l]);
  }
}

// `value` rounded down to a multiple of `step`, at least 0.
int floorTo(int value, int step) { return std::max(0, value / step * step); }

// `value` rounded up to a multiple of `step`, at most `limit`.
int ceilTo(int value, int step, int limit) {
  return std::min(limit, (value + step - 1) / step * step);
}

}  // namespace

cv::Mat focusMeasure(const cv::Mat& patch, const FusionSettings& settings) {
  cv::Mat grey, smooth, energy;
  measureFocus(patch, settings, grey, smooth, energy);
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
    std::unique_ptr<Workspace> work = workspaces().take();
    work->patches.resize(exposures.size());
    work->warped.resize(exposures.size());
    for (std::size_t i = 0; i < exposures.size(); ++i) {
      patchInto(exposures[i], warps[i], area, work->warped[i],
                work->patches[i]);
    }
    fusePatches(*work, gains, levels, settings);
    work->sums[0](tile - area.tl()).convertTo(result(tile), CV_8U);
    // Views of the exposures must not keep them alive in an idle workspace.
    for (cv::Mat& patch : work->patches) patch.release();
    work->weightLevels[0].release();
    workspaces().give(std::move(work));
  });
  return result;
}

}  // namespace pellmora
