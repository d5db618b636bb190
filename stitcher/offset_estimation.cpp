#include "stitcher/offset_estimation.h"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/flann.hpp>
#include <opencv2/imgproc.hpp>

#include "image/buffer_pool.h"
#include "stitcher/tuning.h"

namespace pellmora {

int stripWidth(int secondWidth) {
  const double overlapPx = secondWidth * overlapFraction();
  return static_cast<int>(overlapPx);
}

cv::Mat firstStrip(const cv::Mat& first, int k) {
  if (k <= 0) throw PairFailure("the overlap strips have no columns");
  const int start = std::max(0, first.cols - k);
  return first.colRange(start, first.cols);
}

cv::Mat secondStrip(const cv::Mat& second, int k) {
  if (k <= 0) throw PairFailure("the overlap strips have no columns");
  return second.colRange(0, std::min(k, second.cols));
}

cv::Mat shrinkToGrey(const cv::Mat& strip) {
  cv::Mat shrunk = pooledMat();
  cv::resize(strip, shrunk, cv::Size(), scaleFactor(), scaleFactor());
  cv::Mat grey = pooledMat();
  cv::cvtColor(shrunk, grey, cv::COLOR_BGR2GRAY);
  return grey;
}

RowBand maskBand(int rows) {
  // The default rounding mode takes an exact half to the even neighbour.
  const int r = static_cast<int>(std::nearbyint(rows / 4.0));
  return {r, rows - r - 1};
}

cv::Mat featureMask(cv::Size maskSize, cv::Size target) {
  cv::Mat mask = pooledMat();
  mask.create(target, CV_8UC1);
  mask.setTo(0);
  const RowBand band = maskBand(maskSize.height);
  const int firstRow = std::max(band.first, 0);
  const int endRow = std::min(band.last + 1, target.height);
  const int endColumn = std::min(maskSize.width, target.width);
  if (firstRow < endRow && endColumn > 0) {
    mask(cv::Range(firstRow, endRow), cv::Range(0, endColumn)).setTo(255);
  }
  return mask;
}

StripFeatures detectFeatures(const cv::Mat& grey, const cv::Mat& mask) {
  // cv::SIFT in features2d is the SIFT detector of the former contrib module.
  cv::Ptr<cv::SIFT> sift = cv::SIFT::create(maxFeatures());
  StripFeatures features;
  // The search makes and drops the same large scale pyramid for every strip.
  const PooledOnThisThread pyramidFromThePool;
  sift->detectAndCompute(grey, mask, features.keypoints, features.descriptors);
  return features;
}

StripFeatures keepWithinMask(const StripFeatures& unmasked,
                             const cv::Mat& mask) {
  // Let the library's own mask filter choose, tracking each keypoint's index
  // in class_id so that its descriptor row can follow it.
  std::vector<cv::KeyPoint> tagged = unmasked.keypoints;
  for (size_t i = 0; i < tagged.size(); ++i) {
    tagged[i].class_id = static_cast<int>(i);
  }
  cv::KeyPointsFilter::runByPixelsMask(tagged, mask);
  StripFeatures kept;
  kept.descriptors.create(static_cast<int>(tagged.size()),
                          unmasked.descriptors.cols,
                          unmasked.descriptors.type());
  for (size_t i = 0; i < tagged.size(); ++i) {
    const int source = tagged[i].class_id;
    unmasked.descriptors.row(source).copyTo(
        kept.descriptors.row(static_cast<int>(i)));
    tagged[i].class_id = unmasked.keypoints[source].class_id;
  }
  kept.keypoints = std::move(tagged);
  if (kept.keypoints.empty()) kept.descriptors = cv::Mat();
  return kept;
}

LeftStrip shrinkLeftStrip(const cv::Mat& second) {
  LeftStrip left;
  left.stripColumns = stripWidth(second.cols);
  try {
    left.grey = shrinkToGrey(secondStrip(second, left.stripColumns));
  } catch (...) {
    left.shrinkFailure = std::current_exception();
  }
  return left;
}

bool isGoodMatch(float nearest, float second) {
  return static_cast<double>(nearest) < 0.7 * static_cast<double>(second);
}

namespace {

cv::Ptr<cv::DescriptorMatcher> makeMatcher(Matcher matcher) {
  if (matcher == Matcher::BruteForce) {
    return cv::makePtr<cv::BFMatcher>(cv::NORM_L2, false);
  }
  // Algorithm 0 is FLANN's linear (exhaustive) index; trees is passed along
  // as the tuning gives it although the linear index ignores it.
  auto indexParams = cv::makePtr<cv::flann::IndexParams>();
  indexParams->setAlgorithm(0);
  indexParams->setInt("trees", 5);
  auto searchParams = cv::makePtr<cv::flann::SearchParams>(flannChecks());
  return cv::makePtr<cv::FlannBasedMatcher>(indexParams, searchParams);
}

// Each query descriptor's neighbours depend on it and the train
// descriptors alone, so blocks of queries are searched side by side, each
// with a matcher of its own, and the answers put back in query order.
std::vector<std::vector<cv::DMatch>> twoNearest(const cv::Mat& queryDescriptors,
                                                const cv::Mat& trainDescriptors,
                                                Matcher matcher) {
  constexpr int kQueriesPerBlock = 64;
  const int blocks =
      (queryDescriptors.rows + kQueriesPerBlock - 1) / kQueriesPerBlock;
  std::vector<std::vector<cv::DMatch>> neighbours(queryDescriptors.rows);
  tbb::parallel_for(0, blocks, [&](int block) {
    const int first = block * kQueriesPerBlock;
    const int end = std::min(first + kQueriesPerBlock, queryDescriptors.rows);
    std::vector<std::vector<cv::DMatch>> found;
    makeMatcher(matcher)->knnMatch(queryDescriptors.rowRange(first, end),
                                   trainDescriptors, found, 2);
    for (int i = first; i < end; ++i) {
      neighbours[i] = std::move(found[i - first]);
      for (cv::DMatch& match : neighbours[i]) match.queryIdx = i;
    }
  });
  return neighbours;
}

}  // namespace

std::vector<cv::DMatch> goodMatches(const cv::Mat& queryDescriptors,
                                    const cv::Mat& trainDescriptors,
                                    Matcher matcher) {
  if (queryDescriptors.rows == 0) return {};
  // Fewer than two train descriptors leave every query without a second
  // neighbour; the index is not asked for more points than it holds.
  if (trainDescriptors.rows < 2) {
    throw PairFailure("a descriptor has fewer than two neighbours");
  }
  std::vector<cv::DMatch> good;
  for (const auto& pair :
       twoNearest(queryDescriptors, trainDescriptors, matcher)) {
    if (pair.size() < 2) {
      throw PairFailure("a descriptor has fewer than two neighbours");
    }
    if (isGoodMatch(pair[0].distance, pair[1].distance)) {
      good.push_back(pair[0]);
    }
  }
  return good;
}

float singlePrecisionMedian(std::vector<float> values) {
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const float upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const float lower =
      *std::max_element(values.begin(), values.begin() + middle);
  const float sum = lower + upper;
  return sum / 2.0f;
}

double fullSizeOffset(float median) {
  const long long truncated = static_cast<long long>(median);
  return static_cast<double>(truncated) * (1.0 / scaleFactor());
}

Displacements displacementsOf(const std::vector<cv::DMatch>& matches,
                              const std::vector<cv::KeyPoint>& first,
                              const std::vector<cv::KeyPoint>& second) {
  Displacements displacements;
  displacements.x.reserve(matches.size());
  displacements.y.reserve(matches.size());
  for (const cv::DMatch& match : matches) {
    const cv::Point2f p1 = first.at(match.queryIdx).pt;
    const cv::Point2f p2 = second.at(match.trainIdx).pt;
    displacements.x.push_back(p1.x - p2.x);
    displacements.y.push_back(p1.y - p2.y);
  }
  return displacements;
}

OffsetPair offsetFromMatches(const std::vector<cv::DMatch>& matches,
                             const std::vector<cv::KeyPoint>& first,
                             const std::vector<cv::KeyPoint>& second) {
  if (matches.empty()) throw PairFailure("no good match");
  Displacements displacements = displacementsOf(matches, first, second);
  return {fullSizeOffset(singlePrecisionMedian(std::move(displacements.x))),
          fullSizeOffset(singlePrecisionMedian(std::move(displacements.y)))};
}

}  // namespace pellmora
