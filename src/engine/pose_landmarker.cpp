#include "pose_landmarker.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/core/utility.hpp>

#include "detections.h"
#include "image_to_tensor.h"
#include "landmarks.h"
#include "model_bundle.h"
#include "platform/free_memory.h"
#include "roi.h"
#include "smoothing.h"
#include "startup_marks.h"
#include "ssd_anchors.h"
#include "tflite_model.h"
#include "tracking.h"

namespace plumbline::engine {
namespace {

constexpr int NUM_ANCHORS = 2254;
constexpr int DETECTOR_COORDS = 12;
constexpr int NUM_MODEL_LANDMARKS = 39;
constexpr int HEATMAP_SIZE = 64;
// Auxiliary landmarks that place the next frame's crop: the body's centre and a point giving
// its size and direction.
constexpr int AUX_CENTER = 33;
constexpr int AUX_SCALE = 34;
// Detector keypoints that place the crop: mid-hip centre and the full-body size point.
constexpr int KEYPOINT_CENTER = 0;
constexpr int KEYPOINT_SCALE = 1;

void check_image(const cv::Mat& image) {
  if (image.empty()) throw std::invalid_argument("pose landmarker: the image is empty");
  if (image.type() != CV_8UC3) throw std::invalid_argument("pose landmarker: the image must be 8-bit RGB (3 channels)");
}

}  // namespace

class PoseLandmarker::Impl {
 public:
  explicit Impl(const PoseLandmarkerOptions& options)
      : options_(options),
        detector_input_(DETECTOR_INPUT),
        landmark_input_(LANDMARK_INPUT),
        anchors_(generate_ssd_anchors()),
        tracker_({options.num_poses, options.min_tracking_confidence}) {
    if (options.num_poses < 1) throw std::invalid_argument("pose landmarker: num_poses must be at least 1");
    for (const auto& hold : {options.detector_hold_ms, options.landmarks_hold_ms})
      if (hold && *hold < 0) throw std::invalid_argument("pose landmarker: a hold time cannot be negative");
    // The crops take a fraction of a millisecond; OpenCV's pool of one worker per core costs
    // more in wake-ups than it saves.
    cv::setNumThreads(0);
    // The interpreters are freed and built again while the program runs (video mode).
    keep_large_blocks_apart();
    ModelBundle bundle(options.model_asset_path);
    if (options.check_bundle) options.check_bundle(bundle);
    mark_startup("model check");
    // Named by entry and bundle, so that a failure says which file holds the bad model.
    const auto in_bundle = [&](std::string_view entry) { return std::string(entry) + " in " + bundle.path().string(); };
    detector_ = std::make_unique<TfLiteModel>(bundle.pose_detector(), in_bundle(POSE_DETECTOR_ENTRY));
    mark_startup("detector interpreter");
    landmarks_ = std::make_unique<TfLiteModel>(bundle.pose_landmarks_detector(), in_bundle(POSE_LANDMARKS_ENTRY));
    mark_startup("landmark interpreter");
    if (static_cast<int>(anchors_.size()) != NUM_ANCHORS)
      throw std::logic_error("pose landmarker: anchor grid does not match the detector");

    bind_detector();
    bind_landmarks();
    decode_.min_score_thresh = options.min_pose_detection_confidence;
  }

  PoseLandmarkerResult run(const cv::Mat& image, std::optional<std::int64_t> timestamp_ms) {
    check_image(image);
    const bool video = timestamp_ms.has_value();
    const int w = image.cols, h = image.rows;

    std::vector<NormalizedRect> regions;
    if (!video || tracker_.needs_detection()) {
      regions = detect_regions(image);
      if (video) detector_used_ms_ = *timestamp_ms;
    }
    if (video) {
      regions = tracker_.regions(regions);
    } else if (static_cast<int>(regions.size()) > options_.num_poses) {
      regions.resize(options_.num_poses);
    }
    // The landmark model counts as needed from the first frame on, so that a start with
    // nobody in view also lets it go after its hold time.
    if (video && (!regions.empty() || !landmarks_needed_ms_)) landmarks_needed_ms_ = *timestamp_ms;

    PoseLandmarkerResult result;
    std::vector<NormalizedRect> next;
    for (const NormalizedRect& region : regions) {
      if (!read_landmarks(image, region)) continue;
      const NormalizedRect next_region = roi_from_points({landmarks_buf_[AUX_CENTER].x, landmarks_buf_[AUX_CENTER].y},
                                                         {landmarks_buf_[AUX_SCALE].x, landmarks_buf_[AUX_SCALE].y}, w, h);
      landmarks_buf_.resize(NUM_POSE_LANDMARKS);
      if (video && options_.num_poses == 1) {
        visibility_smoother_.apply(landmarks_buf_);
        landmark_smoother_.apply(landmarks_buf_, *timestamp_ms * 1000, next_region, w, h);
      }
      if (usable_region(next_region)) next.push_back(next_region);
      auto& pose = result.pose_landmarks.emplace_back();
      pose.reserve(NUM_POSE_LANDMARKS);
      for (const Landmark& lm : landmarks_buf_) pose.push_back({lm.x, lm.y, lm.z, lm.visibility, lm.presence});
    }
    if (video) {
      // Without landmarks the one-euro filter starts afresh with the next track.
      if (result.pose_landmarks.empty()) landmark_smoother_.reset();
      tracker_.update(std::move(next));
      release_idle_models(*timestamp_ms);
    }
    return result;
  }

  RunningMode mode() const { return options_.running_mode; }
  std::optional<std::int64_t> last_timestamp_ms;

 private:
  // Runs the detector on the whole image; the crop regions in descending score order.
  std::vector<NormalizedRect> detect_regions(const cv::Mat& image) {
    const int w = image.cols, h = image.rows;
    const PixelRect whole{w / 2.0f, h / 2.0f, static_cast<float>(w), static_cast<float>(h), 0.0f};
    if (!detector_->built()) {
      detector_->build();
      bind_detector();
    }
    const LetterboxPadding pad = detector_input_.convert(image, whole, detector_in_);
    detector_->invoke();
    std::vector<Detection> found =
        weighted_non_max_suppression(decode_detections(boxes_, scores_, anchors_, decode_), nms_);
    std::vector<NormalizedRect> regions;
    for (const Detection& d : found) {
      const Detection in_image = remove_letterbox(d, pad);
      const Point& c = in_image.keypoints[KEYPOINT_CENTER];
      const Point& s = in_image.keypoints[KEYPOINT_SCALE];
      const NormalizedRect r = roi_from_points({c.x, c.y}, {s.x, s.y}, w, h);
      if (usable_region(r)) regions.push_back(r);
    }
    return regions;
  }

  // Runs the landmark model on one region; false when it sees no pose there. On success
  // landmarks_buf_ holds all model landmarks in image coordinates.
  bool read_landmarks(const cv::Mat& image, const NormalizedRect& region) {
    if (!landmarks_->built()) {
      landmarks_->build();
      bind_landmarks();
    }
    landmark_input_.convert(image, to_pixels(region, image.cols, image.rows), landmark_in_);
    landmarks_->invoke();
    if (!(static_cast<double>(presence_[0]) > options_.min_pose_presence_confidence)) return false;
    decode_landmarks(raw_landmarks_, landmarks_buf_);
    refine_from_heatmap(landmarks_buf_, heatmap_, HEATMAP_SIZE, HEATMAP_SIZE, NUM_MODEL_LANDMARKS);
    project_landmarks(landmarks_buf_, region);
    return true;
  }

  void bind_detector() {
    detector_in_ = detector_->input({1, DETECTOR_INPUT.height, DETECTOR_INPUT.width, 3});
    boxes_ = detector_->output({1, NUM_ANCHORS, DETECTOR_COORDS});
    scores_ = detector_->output({1, NUM_ANCHORS, 1});
  }

  void bind_landmarks() {
    landmark_in_ = landmarks_->input({1, LANDMARK_INPUT.height, LANDMARK_INPUT.width, 3});
    raw_landmarks_ = landmarks_->output({1, NUM_MODEL_LANDMARKS * 5});
    presence_ = landmarks_->output({1, 1});
    heatmap_ = landmarks_->output({1, HEATMAP_SIZE, HEATMAP_SIZE, NUM_MODEL_LANDMARKS});
  }

  // In video mode a model left unused for its hold time gives its interpreter back: the
  // detector while a track holds, the landmark model while nobody is in view. Each is built
  // again on the frame that next needs it.
  void release_idle_models(std::int64_t now_ms) {
    bool released = false;
    const auto& detector_hold = options_.detector_hold_ms;
    const auto& landmarks_hold = options_.landmarks_hold_ms;
    if (detector_hold && detector_->built() && !tracker_.needs_detection() && detector_used_ms_ &&
        now_ms - *detector_used_ms_ >= *detector_hold) {
      detector_->release();
      released = true;
    }
    if (landmarks_hold && landmarks_->built() && tracker_.needs_detection() &&
        now_ms - *landmarks_needed_ms_ >= *landmarks_hold) {
      landmarks_->release();
      released = true;
    }
    if (released) return_free_memory();
  }

  PoseLandmarkerOptions options_;
  std::unique_ptr<TfLiteModel> detector_;
  std::unique_ptr<TfLiteModel> landmarks_;
  float* detector_in_ = nullptr;
  const float* boxes_ = nullptr;
  const float* scores_ = nullptr;
  float* landmark_in_ = nullptr;
  const float* raw_landmarks_ = nullptr;
  const float* presence_ = nullptr;
  const float* heatmap_ = nullptr;

  ImageToTensor detector_input_;
  ImageToTensor landmark_input_;
  std::vector<Anchor> anchors_;
  DetectionDecodeOptions decode_;
  NonMaxSuppressionOptions nms_;
  PoseTracker tracker_;
  VisibilitySmoother visibility_smoother_;
  LandmarksSmoother landmark_smoother_;
  std::vector<Landmark> landmarks_buf_;
  // Video mode: when the detector last ran, and when the landmark model was last needed.
  std::optional<std::int64_t> detector_used_ms_;
  std::optional<std::int64_t> landmarks_needed_ms_;
};

PoseLandmarker::PoseLandmarker(const PoseLandmarkerOptions& options) : impl_(std::make_unique<Impl>(options)) {}
PoseLandmarker::~PoseLandmarker() = default;
PoseLandmarker::PoseLandmarker(PoseLandmarker&&) noexcept = default;
PoseLandmarker& PoseLandmarker::operator=(PoseLandmarker&&) noexcept = default;

PoseLandmarkerResult PoseLandmarker::detect(const cv::Mat& image) {
  if (!impl_) throw std::logic_error("pose landmarker: used after close()");
  if (impl_->mode() != RunningMode::IMAGE)
    throw std::logic_error("pose landmarker: detect() needs IMAGE mode; use detect_for_video() in VIDEO mode");
  return impl_->run(image, std::nullopt);
}

PoseLandmarkerResult PoseLandmarker::detect_for_video(const cv::Mat& image, std::int64_t timestamp_ms) {
  if (!impl_) throw std::logic_error("pose landmarker: used after close()");
  if (impl_->mode() != RunningMode::VIDEO)
    throw std::logic_error("pose landmarker: detect_for_video() needs VIDEO mode; use detect() in IMAGE mode");
  if (impl_->last_timestamp_ms && timestamp_ms <= *impl_->last_timestamp_ms)
    throw std::invalid_argument("pose landmarker: input timestamp must be monotonically increasing (got " +
                                std::to_string(timestamp_ms) + " ms after " +
                                std::to_string(*impl_->last_timestamp_ms) + " ms)");
  check_image(image);
  impl_->last_timestamp_ms = timestamp_ms;
  return impl_->run(image, timestamp_ms);
}

void PoseLandmarker::close() { impl_.reset(); }

}  // namespace plumbline::engine
