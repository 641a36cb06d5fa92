#pragma once
// The pictures a virtual webcam serves: read once from a file source, fitted to the frame size
// in force and encoded in the device's pixel format, kept in shared memory so that the host
// process's private memory stays its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace virtual_webcam {

class FrameStore {
 public:
  FrameStore() = default;
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;
  ~FrameStore();

  // Loads SOURCE (a video, an image, or a .txt list of images; empty for a plain grey picture)
  // and encodes each picture at WIDTH x HEIGHT in FOURCC (YUYV, MJPG or BGR3). Throws on failure.
  void build(const std::string& source, int width, int height, uint32_t fourcc);
  bool built_for(int width, int height, uint32_t fourcc) const {
    return _data != nullptr && width == _width && height == _height && fourcc == _fourcc;
  }

  // The encoded picture of frame SEQ (the source loops).
  const unsigned char* frame(uint64_t seq, std::size_t& size) const;

 private:
  struct Entry {
    std::size_t offset, size;
  };
  void release();

  int _width = 0, _height = 0;
  uint32_t _fourcc = 0;
  unsigned char* _data = nullptr;
  std::size_t _mapped = 0;
  std::vector<Entry> _pictures;
  std::vector<std::size_t> _order;  // picture of each frame of the source, in order
};

// Bytes of one frame of this size and format (the most, for compressed formats).
std::size_t frame_capacity(int width, int height, uint32_t fourcc);

}  // namespace virtual_webcam
