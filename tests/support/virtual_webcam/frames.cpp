/*
 * Loads a picture source and turns it into encoded camera frames, packed end to end in one memfd
 * that is then mapped read-only. FrameStore::build sends each picture it loads through fit and
 * encode and notes its place in _pictures, while _order says which picture each frame of the
 * source shows. FrameStore::frame only looks up a pointer, so it needs a build that succeeded. Its
 * pointers last until the next build or the destructor, both of which unmap the memory.
 */
#include "frames.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include <linux/videodev2.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace virtual_webcam {
namespace {

// The picture scaled to fit the frame, its aspect kept, centred, its edges drawn out to fill
// the rest: a tilt in the picture stays the same tilt at every frame size, and no black bars
// (which the pose model reads badly) frame the person.
cv::Mat fit(const cv::Mat& picture, int width, int height) {
  // The tighter side decides: 1920x1080 into 640x480 gives min(0.333, 0.444), so the picture
  // becomes 640x360 with 60 rows to fill above and below.
  const double scale = std::min(double(width) / picture.cols, double(height) / picture.rows);
  // Rounding could otherwise give a side of 0 for a very thin picture, or one pixel more than the
  // frame.
  const int w = std::clamp(int(picture.cols * scale + 0.5), 1, width), h = std::clamp(int(picture.rows * scale + 0.5), 1, height);
  cv::Mat scaled, frame;
  cv::resize(picture, scaled, cv::Size(w, h), 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
  const int left = (width - w) / 2, top = (height - h) / 2;
  // The right and bottom borders take what is left over, so an odd remainder still adds up to
  // exactly width x height.
  cv::copyMakeBorder(scaled, frame, top, height - h - top, left, width - w - left, cv::BORDER_REPLICATE);
  return frame;
}

unsigned char clamp_byte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

// BT.601 with the video range (Y 16 to 235), as webcams deliver YUYV.
std::vector<unsigned char> to_yuyv(const cv::Mat& bgr) {
  std::vector<unsigned char> out(std::size_t(bgr.cols) * bgr.rows * 2);
  unsigned char* o = out.data();
  for (int y = 0; y < bgr.rows; ++y) {
    const auto* p = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x + 1 < bgr.cols; x += 2, o += 4) {
      // Each pair of pixels shares one U and one V, summed here over both. The shift by 9 below is
      // 8 bits of scale and 1 for the average, with 256 to round.
      int u = 0, v = 0;
      for (int i = 0; i < 2; ++i) {
        const int b = p[x + i][0], g = p[x + i][1], r = p[x + i][2];
        // White gives (220 * 255 + 128) >> 8 = 219, plus 16 makes 235, the top of the video range.
        o[2 * i] = clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
        u += -38 * r - 74 * g + 112 * b;
        v += 112 * r - 94 * g - 18 * b;
      }
      o[1] = clamp_byte(((u + 256) >> 9) + 128);
      o[3] = clamp_byte(((v + 256) >> 9) + 128);
    }
  }
  return out;
}

std::vector<unsigned char> encode(const cv::Mat& bgr, uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_BGR24:
      // Copies the pixels as one block, which needs rows without gaps; fit returns a newly
      // allocated frame, which has none.
      return std::vector<unsigned char>(bgr.data, bgr.data + bgr.total() * bgr.elemSize());
    case V4L2_PIX_FMT_YUYV:
      return to_yuyv(bgr);
    case V4L2_PIX_FMT_MJPEG: {
      std::vector<unsigned char> jpeg;
      if (!cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, 90})) throw std::runtime_error("JPEG encoding failed");
      return jpeg;
    }
  }
  throw std::runtime_error("unsupported pixel format");
}

bool is_image(const std::filesystem::path& path) {
  auto ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp";
}

}  // namespace

std::size_t frame_capacity(int width, int height, uint32_t fourcc) {
  const std::size_t pixels = std::size_t(width) * height;
  // For MJPEG 2 bytes a pixel is a limit, not a size: build throws when a picture encodes to more.
  return fourcc == V4L2_PIX_FMT_BGR24 ? pixels * 3 : pixels * 2;
}

FrameStore::~FrameStore() { release(); }

void FrameStore::release() {
  if (_data) munmap(_data, _mapped);
  _data = nullptr;
  _mapped = 0;
  _pictures.clear();
  _order.clear();
}

void FrameStore::build(const std::string& source, int width, int height, uint32_t fourcc) {
  release();
  const int fd = memfd_create("virtual_webcam_frames", MFD_CLOEXEC);
  if (fd < 0) throw std::runtime_error("memfd_create failed");
  std::size_t end = 0;
  auto add = [&](const cv::Mat& picture) {
    const auto bytes = encode(fit(picture, width, height), fourcc);
    if (bytes.size() > frame_capacity(width, height, fourcc)) throw std::runtime_error("frame too large");
    if (pwrite(fd, bytes.data(), bytes.size(), off_t(end)) != ssize_t(bytes.size())) throw std::runtime_error("pwrite failed");
    // The offset is the end before this picture is added, so pictures lie one after another
    // without padding.
    _pictures.push_back({end, bytes.size()});
    end += bytes.size();
    return _pictures.size() - 1;
  };
  try {
    const std::filesystem::path path = source;
    if (source.empty()) {
      _order.push_back(add(cv::Mat(height, width, CV_8UC3, cv::Scalar(128, 128, 128))));
    } else if (path.extension() == ".txt") {
      std::ifstream list(path);
      if (!list) throw std::runtime_error("cannot read " + source);
      // An image listed several times is encoded and stored once; only _order repeats its index.
      // Lists can thus hold a picture for many frames at little cost.
      std::map<std::filesystem::path, std::size_t> seen;
      std::string line;
      while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto image = path.parent_path() / line;
        auto known = seen.find(image);
        if (known == seen.end()) {
          const cv::Mat picture = cv::imread(image.string(), cv::IMREAD_COLOR);
          if (picture.empty()) throw std::runtime_error("cannot read " + image.string());
          known = seen.emplace(image, add(picture)).first;
        }
        _order.push_back(known->second);
      }
    } else if (is_image(path)) {
      const cv::Mat picture = cv::imread(source, cv::IMREAD_COLOR);
      if (picture.empty()) throw std::runtime_error("cannot read " + source);
      _order.push_back(add(picture));
    } else {
      cv::VideoCapture video(source, cv::CAP_ANY);
      cv::Mat picture;
      while (video.read(picture)) _order.push_back(add(picture));
    }
    // Also catches a video that could not be opened, as its first read fails, and a list with only
    // blank lines. It must come before mmap, which refuses a length of 0.
    if (_order.empty()) throw std::runtime_error("no frames in " + source);
    void* data = mmap(nullptr, end, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) throw std::runtime_error("mmap of the frames failed");
    // The mapping keeps the memory alive without the descriptor.
    close(fd);
    _data = static_cast<unsigned char*>(data);
    _mapped = end;
  } catch (...) {
    close(fd);
    release();
    throw;
  }
  // Recorded only after success; after a failure release has cleared _data, so built_for answers
  // false.
  _width = width;
  _height = height;
  _fourcc = fourcc;
}

const unsigned char* FrameStore::frame(uint64_t seq, std::size_t& size) const {
  // With three frames in _order, seq 7 shows frame 1. An empty _order would divide by zero, which
  // build rules out by throwing.
  const Entry& entry = _pictures[_order[seq % _order.size()]];
  size = entry.size;
  return _data + entry.offset;
}

}  // namespace virtual_webcam
