// libvirtual_webcam.so: a V4L2 capture device in user space, for LD_PRELOAD. It answers for one
// device path (/dev/video0 unless VIRTUAL_WEBCAM_DEVICE says otherwise) the calls that capture
// stacks make of a webcam: open, stat, ioctl, mmap streaming, read() and select/poll readiness;
// every other call goes straight to the C library. See README.md beside this file.
//
// The device's descriptor is a timerfd: the kernel makes it readable when the next frame is
// due, so select and poll work unchanged and no thread is added to the host process. Buffers
// are one memfd, mapped by the host at each buffer's offset.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "frames.h"

namespace virtual_webcam {
namespace {

// RTLD_NEXT finds the next definition of the name after this library in the search order, so a
// hook reaches the function it stands in front of and not itself.
template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
// Declares real_NAME in the calling scope, with the type from the system header. Being static, it
// is looked up once, on first use.
#define REAL(name) static const auto real_##name = real<decltype(&::name)>(#name)

struct Size {
  uint32_t width, height;
};

// Settings from the environment. Negative times mean that the unplugging or the stall does not
// happen.
struct Config {
  std::string device = "/dev/video0";
  std::string source;
  uint32_t fourcc = V4L2_PIX_FMT_YUYV;
  std::vector<Size> sizes{{640, 480}};
  double fps = 30;
  double unplug_after = -1, stall_after = -1;
  bool busy = false;
  std::string log;
  bool trace = false;
};

// An unset or empty variable gives the fallback. Anything else must be a whole, non-negative
// number or the process aborts; writing the test as !(value >= 0) also turns away NaN.
double env_seconds(const char* name, double fallback) {
  const char* text = getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const double value = strtod(text, &end);
  if (*end || !(value >= 0)) {
    fprintf(stderr, "virtual_webcam: %s=%s is not a number of seconds\n", name, text);
    abort();
  }
  return value;
}

Config read_config() {
  Config c;
  if (const char* v = getenv("VIRTUAL_WEBCAM_DEVICE"); v && *v) c.device = v;
  if (const char* v = getenv("VIRTUAL_WEBCAM_SOURCE")) c.source = v;
  if (const char* v = getenv("VIRTUAL_WEBCAM_FORMAT"); v && *v) {
    const std::string f = v;
    if (f == "YUYV") c.fourcc = V4L2_PIX_FMT_YUYV;
    else if (f == "MJPG") c.fourcc = V4L2_PIX_FMT_MJPEG;
    else if (f == "BGR3") c.fourcc = V4L2_PIX_FMT_BGR24;
    else {
      fprintf(stderr, "virtual_webcam: VIRTUAL_WEBCAM_FORMAT must be YUYV, MJPG or BGR3, not %s\n", v);
      abort();
    }
  }
  if (const char* v = getenv("VIRTUAL_WEBCAM_SIZES"); v && *v) {
    c.sizes.clear();
    std::string list = v;
    std::size_t at = 0;
    while (at <= list.size()) {
      // Without a further comma the piece runs to the end of the list, and at then becomes size +
      // 1, which ends the loop. A trailing comma leaves an empty piece, which is rejected.
      const std::size_t comma = std::min(list.find(',', at), list.size());
      unsigned w = 0, h = 0;
      char tail = 0;
      // The extra %c catches trailing text: "640x480" converts two items, "640x480p" three. Widths
      // must be even because a YUYV group covers two pixels.
      if (sscanf(list.substr(at, comma - at).c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 2 || h < 1 || w % 2) {
        fprintf(stderr, "virtual_webcam: VIRTUAL_WEBCAM_SIZES must be sizes like 640x480,1280x720 (even widths): %s\n", v);
        abort();
      }
      c.sizes.push_back({w, h});
      at = comma + 1;
    }
  }
  c.fps = env_seconds("VIRTUAL_WEBCAM_FPS", 30);
  // Zero passes env_seconds, but the rate is a divisor in frame_time.
  if (c.fps <= 0) c.fps = 30;
  c.unplug_after = env_seconds("VIRTUAL_WEBCAM_UNPLUG_AFTER", -1);
  c.stall_after = env_seconds("VIRTUAL_WEBCAM_STALL_AFTER", -1);
  if (const char* v = getenv("VIRTUAL_WEBCAM_BUSY")) c.busy = *v && strcmp(v, "0") != 0;
  if (const char* v = getenv("VIRTUAL_WEBCAM_LOG")) c.log = v;
  if (const char* v = getenv("VIRTUAL_WEBCAM_TRACE")) c.trace = *v && strcmp(v, "0") != 0;
  return c;
}

// The environment is read on the first call and kept; changes made later in the process have no
// effect.
const Config& config() {
  static const Config c = read_config();
  return c;
}

// The same clock as the timerfds, the sleeps and the buffer timestamps, so times can be compared
// and passed between them directly.
double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

timespec to_timespec(double seconds) {
  if (seconds < 1e-9) seconds = 1e-9;  // zero would disarm a timer
  timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long((seconds - double(ts.tv_sec)) * 1e9);
  // Keeps the nanoseconds in the range the kernel accepts should the floating-point arithmetic
  // come out at a full second.
  if (ts.tv_nsec >= 1000000000L) ts.tv_nsec = 999999999L;
  return ts;
}

// Lines for the test, and for the curious: one a delivered frame, one a device event.
void log_line(const char* format, ...) {
  // -2 means not opened yet, -1 that there is no log file. The callers hold the device mutex,
  // which guards this variable too.
  static int fd = -2;
  if (fd == -2) {
    REAL(open);
    fd = config().log.empty() ? -1 : real_open(config().log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  char line[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n <= 0) return;
  // vsnprintf returns the length the whole line would have had, so a line that was cut short must
  // be limited to what is in the buffer.
  if (fd >= 0) (void)!write(fd, line, std::min<std::size_t>(n, sizeof line - 1));
  if (config().trace) (void)!write(2, line, std::min<std::size_t>(n, sizeof line - 1));
}

void trace(const char* format, ...) {
  if (!config().trace) return;
  char line[256];
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) (void)!write(2, line, std::min<std::size_t>(n, sizeof line - 1));
}

struct Buffer {
  // A buffer goes from DEQUEUED (held by the host) to QUEUED by VIDIOC_QBUF, to DONE when advance
  // fills it, and back to DEQUEUED by VIDIOC_DQBUF. VIDIOC_STREAMOFF returns it to DEQUEUED from
  // any state.
  enum State { DEQUEUED, QUEUED, DONE } state = DEQUEUED;
  uint32_t bytesused = 0;
  uint64_t sequence = 0;
  double captured = 0;
};

struct Handle {
  bool nonblocking = false;
};

constexpr uint32_t MAX_BUFFERS = 32;
// The length of the table ours; open_device refuses a descriptor at or above it.
constexpr int MAX_FDS = 4096;
// A time later than any real one, so it drops out of std::min; update_readiness leaves the timer
// disarmed for it.
constexpr double NEVER = 1e300;

// The device as a driver holds it: one format and one set of buffers for every open handle;
// the handle that sets the format, takes buffers or starts the stream owns it until it closes.
class Device {
 public:
  // Guards everything in the device. It is recursive because loading the source in ensure_store
  // runs library code under the lock, and its file calls pass through the hooks below on the same
  // thread.
  std::recursive_mutex mutex;
  std::map<int, Handle> handles;
  // The descriptor that owns the device, or -1 when it is free.
  int owner = -1;
  Size size;
  // Set by the first open and never reset: the unplug and stall times count from it, not from the
  // start of a stream.
  double first_open = -1;

  // mmap streaming
  int buffer_fd = -1;
  // Distance between buffers in buffer_fd: the frame capacity rounded up to whole pages, as mmap
  // needs page-aligned offsets.
  std::size_t stride = 0;
  std::vector<Buffer> buffers;
  // Indices into buffers, oldest first. An index is in at most one of the two, in step with the
  // buffer's state.
  std::deque<uint32_t> queued, done;
  bool streaming = false;
  // read() I/O
  bool reading = false;
  // Number of the last frame handed out by read(), -1 before the first.
  int64_t last_read = -1;
  // frame k of the stream is captured at start + (k + 1) / fps
  double start = 0;
  // The next frame for advance to deal with; it counts dropped frames too and serves as the
  // sequence number.
  uint64_t next_frame = 0;
  FrameStore store;

  Device() : size(config().sizes.front()) {}

  // Stays true once reached, as the first open is never forgotten. Before any open it is false.
  bool unplugged(double now) const {
    return config().unplug_after >= 0 && first_open >= 0 && now >= first_open + config().unplug_after;
  }
  double unplug_time() const { return config().unplug_after >= 0 ? first_open + config().unplug_after : NEVER; }
  double stall_time() const { return config().stall_after >= 0 ? first_open + config().stall_after : NEVER; }
  // At 30 frames a second with start at 10.0, frame 0 is due at 10.033 and frame 29 at 11.0.
  double frame_time(uint64_t k) const { return start + double(k + 1) / config().fps; }
  // The frame is ever captured: a stalled sensor captures nothing more.
  bool produced(uint64_t k) const { return frame_time(k) < stall_time(); }

  uint32_t capacity() const { return uint32_t(frame_capacity(size.width, size.height, config().fourcc)); }

  // Loads the source when a stream first needs it and again only after the size has changed. A
  // source that cannot be loaded aborts the process, so the message on stderr is the thing to look
  // for.
  void ensure_store() {
    if (store.built_for(size.width, size.height, config().fourcc)) return;
    try {
      store.build(config().source, int(size.width), int(size.height), config().fourcc);
    } catch (const std::exception& e) {
      fprintf(stderr, "virtual_webcam: %s\n", e.what());
      abort();
    }
  }

  // Fills queued buffers with the frames whose time has come, in order, dropping frames that
  // find no buffer queued, as a driver does.
  void advance(double now) {
    if (!streaming) return;
    // Catches up on all the frames due since the last call. No thread runs between calls, so the
    // buffers are filled only when the host queues or dequeues one.
    while (frame_time(next_frame) <= now && produced(next_frame)) {
      const uint64_t k = next_frame++;
      // next_frame has already moved on, so a dropped frame leaves a gap in the sequence numbers
      // the host sees.
      if (queued.empty()) continue;
      const uint32_t index = queued.front();
      queued.pop_front();
      std::size_t bytes = 0;
      const unsigned char* picture = store.frame(k, bytes);
      // Writes to the file behind the host's mappings, so a shared mapping shows the picture
      // without a further copy. If the write fails, the buffer is delivered with 0 bytes used.
      if (pwrite(buffer_fd, picture, bytes, off_t(index * stride)) != ssize_t(bytes)) bytes = 0;
      Buffer& b = buffers[index];
      b.state = Buffer::DONE;
      b.bytesused = uint32_t(bytes);
      b.sequence = k;
      b.captured = frame_time(k);
      done.push_back(index);
    }
  }

  // When this handle's descriptor next becomes readable.
  double ready_time(int fd, double now) const {
    double t = unplug_time();
    // A device that is gone counts as ready, so a host waiting in poll wakes up and gets ENODEV
    // from its next call.
    if (unplugged(now)) return now;
    // Handles that do not own the stream have no frames coming and wake only for the unplugging.
    if (fd != owner) return t;
    if (streaming) {
      if (!done.empty()) return now;
      // With no buffer queued the next frame would be dropped, so there is nothing to wake for. A
      // time already past is fine: the timer fires at once.
      if (!queued.empty() && produced(next_frame)) t = std::min(t, frame_time(next_frame));
    } else if (reading) {
      // If the host has fallen behind, this frame's time is already past and the descriptor is
      // readable at once.
      const uint64_t next = uint64_t(last_read + 1);
      if (produced(next)) t = std::min(t, frame_time(next));
    }
    return t;
  }

  // Sets each handle's timer again after a call that may have changed what is ready. Setting a
  // timerfd also clears an expiry nobody has read, so a descriptor stops being readable once its
  // frame is taken; a spec left at zero disarms it.
  void update_readiness(double now) {
    for (auto& [fd, handle] : handles) {
      const double t = ready_time(fd, now);
      itimerspec spec{};
      if (t < NEVER) spec.it_value = to_timespec(t);
      timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr);
    }
  }

  void free_buffers() {
    if (buffer_fd >= 0) {
      REAL(close);
      // Mappings the host still holds keep the memory alive until it unmaps them.
      real_close(buffer_fd);
    }
    buffer_fd = -1;
    buffers.clear();
    queued.clear();
    done.clear();
    streaming = false;
  }

  void fill_format(v4l2_pix_format& pix, Size s) const {
    pix = {};
    pix.width = s.width;
    pix.height = s.height;
    pix.pixelformat = config().fourcc;
    pix.field = V4L2_FIELD_NONE;
    // Compressed frames have no fixed row length, which V4L2 expresses as 0.
    pix.bytesperline = config().fourcc == V4L2_PIX_FMT_MJPEG ? 0 : s.width * (config().fourcc == V4L2_PIX_FMT_BGR24 ? 3 : 2);
    pix.sizeimage = uint32_t(frame_capacity(int(s.width), int(s.height), config().fourcc));
    pix.colorspace = config().fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_COLORSPACE_JPEG : V4L2_COLORSPACE_SRGB;
  }

  // The offered size that covers most of the requested one, as uvcvideo chooses.
  Size nearest(uint32_t w, uint32_t h) const {
    Size best = config().sizes.front();
    uint64_t best_d = UINT64_MAX;
    for (Size s : config().sizes) {
      // With both rectangles laid on one corner, d is the area covered by only one of them. For a
      // request of 800x600, 640x480 gives 480000 + 307200 - 614400 = 172800 and 1280x720 gives
      // 441600, so 640x480 wins. On a tie the size listed first stays.
      const uint64_t overlap = uint64_t(std::min(w, s.width)) * std::min(h, s.height);
      const uint64_t d = uint64_t(w) * h + uint64_t(s.width) * s.height - 2 * overlap;
      if (d < best_d) best_d = d, best = s;
    }
    return best;
  }

  void fill_buffer(v4l2_buffer& out, uint32_t index) const {
    const Buffer& b = buffers[index];
    out.index = index;
    out.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    out.memory = V4L2_MEMORY_MMAP;
    out.length = capacity();
    // The host passes this offset back to mmap, where it is checked against stride to find the
    // buffer.
    out.m.offset = uint32_t(index * stride);
    out.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_EOF;
    if (b.state == Buffer::QUEUED) out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.state == Buffer::DONE) out.flags |= V4L2_BUF_FLAG_DONE;
    out.field = V4L2_FIELD_NONE;
    // The byte count left from an earlier frame means nothing while the buffer waits to be filled,
    // so a queued one reports 0.
    out.bytesused = b.state == Buffer::DEQUEUED || b.state == Buffer::DONE ? b.bytesused : 0;
    out.sequence = uint32_t(b.sequence);
    out.timestamp.tv_sec = time_t(b.captured);
    out.timestamp.tv_usec = suseconds_t((b.captured - double(out.timestamp.tv_sec)) * 1e6);
  }

  void log_delivery(uint64_t seq, double captured, double now) {
    log_line("frame %llu %.6f %.6f %ux%u\n", static_cast<unsigned long long>(seq), captured, now, size.width, size.height);
  }

  // Both calls are made with the lock held and take it as an argument, so that they can let go of
  // it while they wait for a frame.
  int ioctl(int fd, uint32_t request, void* arg, bool nonblocking, std::unique_lock<std::recursive_mutex>& lock);
  ssize_t read(int fd, void* out, std::size_t count, bool nonblocking, std::unique_lock<std::recursive_mutex>& lock);
};

Device& device() {
  static Device* d = new Device;  // never destroyed: host threads may still call in at exit
  return *d;
}

// Says which descriptors are the device's. It is atomic, so the hooks can pass calls for other
// descriptors on without taking the device mutex.
std::atomic<bool> ours[MAX_FDS];
bool is_ours(int fd) { return fd >= 0 && fd < MAX_FDS && ours[fd].load(std::memory_order_acquire); }

// Sets errno and returns -1, so a hook can report an error in one return statement.
int fail(int error) {
  errno = error;
  return -1;
}

// Sleeps until T on the monotonic clock, at most until LIMIT seconds from now.
void sleep_until(double t, double limit) {
  const double now = now_seconds();
  t = std::min(t, now + limit);
  if (t <= now) return;
  const timespec ts = to_timespec(t);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

const char* fourcc_text(uint32_t f) {
  // One buffer per thread: the text holds until the same thread calls again.
  static thread_local char text[5];
  for (int i = 0; i < 4; ++i) text[i] = char((f >> (8 * i)) & 0xff);
  text[4] = 0;
  return text;
}

// Answers the V4L2 requests. The caller has already checked the handle and whether the device is
// unplugged. Requests that change or run the stream fail with EBUSY for any handle but the owner,
// and where busy is set; queries work from every handle.
int Device::ioctl(int fd, uint32_t request, void* arg, bool nonblocking, std::unique_lock<std::recursive_mutex>& lock) {
  const Config& c = config();
  const bool busy = c.busy;
  switch (request) {
    case uint32_t(VIDIOC_QUERYCAP): {
      auto* cap = static_cast<v4l2_capability*>(arg);
      *cap = {};
      snprintf(reinterpret_cast<char*>(cap->driver), sizeof cap->driver, "virtual_webcam");
      snprintf(reinterpret_cast<char*>(cap->card), sizeof cap->card, "Virtual Webcam");
      snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof cap->bus_info, "platform:virtual_webcam");
      cap->version = (6u << 16) | (1u << 8);
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case uint32_t(VIDIOC_ENUM_FMT): {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      // There is one format, so index 1 gets EINVAL, which is how a host learns that the list has
      // ended.
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || f->index != 0) return fail(EINVAL);
      // Kept aside because the structure is cleared before it is filled.
      const uint32_t index = f->index, type = f->type;
      *f = {};
      f->index = index;
      f->type = type;
      f->pixelformat = c.fourcc;
      f->flags = c.fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      snprintf(reinterpret_cast<char*>(f->description), sizeof f->description, "%s",
               c.fourcc == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : c.fourcc == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2" : "24-bit BGR 8-8-8");
      return 0;
    }
    case uint32_t(VIDIOC_G_FMT): {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      fill_format(f->fmt.pix, size);
      return 0;
    }
    case uint32_t(VIDIOC_TRY_FMT):
    case uint32_t(VIDIOC_S_FMT): {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      // An unsupported size or pixel format is no error: the host gets back what the device would
      // use and has to read it from the reply.
      const Size s = nearest(f->fmt.pix.width, f->fmt.pix.height);
      if (request == uint32_t(VIDIOC_S_FMT)) {
        if (busy || (owner != -1 && owner != fd)) return fail(EBUSY);
        // The buffers were laid out for the current size, so it cannot change until they are
        // freed.
        if (!buffers.empty() || reading) return fail(EBUSY);
        size = s;
        // Setting the format claims the device; VIDIOC_TRY_FMT leaves both size and owner alone.
        owner = fd;
      }
      fill_format(f->fmt.pix, s);
      return 0;
    }
    case uint32_t(VIDIOC_ENUM_FRAMESIZES): {
      auto* f = static_cast<v4l2_frmsizeenum*>(arg);
      if (f->pixel_format != c.fourcc || f->index >= c.sizes.size()) return fail(EINVAL);
      f->type = V4L2_FRMSIZE_TYPE_DISCRETE;
      f->discrete.width = c.sizes[f->index].width;
      f->discrete.height = c.sizes[f->index].height;
      return 0;
    }
    case uint32_t(VIDIOC_ENUM_FRAMEINTERVALS): {
      auto* f = static_cast<v4l2_frmivalenum*>(arg);
      bool offered = false;
      for (Size s : c.sizes) offered |= s.width == f->width && s.height == f->height;
      if (f->pixel_format != c.fourcc || !offered || f->index != 0) return fail(EINVAL);
      f->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      // An interval in seconds as a fraction in thousandths: 29.97 frames a second becomes
      // 1000/29970.
      f->discrete.numerator = 1000;
      f->discrete.denominator = uint32_t(std::lround(c.fps * 1000));
      return 0;
    }
    case uint32_t(VIDIOC_G_PARM):
    case uint32_t(VIDIOC_S_PARM): {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (request == uint32_t(VIDIOC_S_PARM) && (busy || (owner != -1 && owner != fd))) return fail(EBUSY);
      // The rate the host asked for is overwritten with the configured one; as V4L2 allows, the
      // reply tells the host what it really gets.
      p->parm.capture = {};
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe.numerator = 1000;
      p->parm.capture.timeperframe.denominator = uint32_t(std::lround(c.fps * 1000));
      p->parm.capture.readbuffers = 2;
      return 0;
    }
    case uint32_t(VIDIOC_G_INPUT):
      *static_cast<int*>(arg) = 0;
      return 0;
    case uint32_t(VIDIOC_S_INPUT):
      return *static_cast<int*>(arg) == 0 ? 0 : fail(EINVAL);
    case uint32_t(VIDIOC_ENUMINPUT): {
      auto* in = static_cast<v4l2_input*>(arg);
      if (in->index != 0) return fail(EINVAL);
      *in = {};
      snprintf(reinterpret_cast<char*>(in->name), sizeof in->name, "Camera 1");
      in->type = V4L2_INPUT_TYPE_CAMERA;
      return 0;
    }
    case uint32_t(VIDIOC_REQBUFS): {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
      if (busy || (owner != -1 && owner != fd) || reading) return fail(EBUSY);
      if (streaming) return fail(EBUSY);
      // The old buffers go in any case, so a count of 0 is the way to free them. The handle keeps
      // its ownership.
      free_buffers();
      r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
      if (r->count == 0) return 0;
      const uint32_t n = std::min(r->count, MAX_BUFFERS);
      const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
      // With 4096-byte pages, a 320x180 YUYV frame of 115200 bytes takes 29 pages, a stride of
      // 118784.
      stride = (capacity() + page - 1) / page * page;
      buffer_fd = memfd_create("virtual_webcam_buffers", MFD_CLOEXEC);
      if (buffer_fd < 0 || ftruncate(buffer_fd, off_t(n * stride)) != 0) {
        free_buffers();
        return fail(ENOMEM);
      }
      buffers.assign(n, Buffer{});
      owner = fd;
      // May be fewer than the host asked for, as the count is limited to MAX_BUFFERS.
      r->count = n;
      return 0;
    }
    case uint32_t(VIDIOC_QUERYBUF): {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= buffers.size()) return fail(EINVAL);
      fill_buffer(*b, b->index);
      return 0;
    }
    case uint32_t(VIDIOC_QBUF): {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (owner != fd) return fail(EBUSY);
      // Refusing a buffer that is not DEQUEUED keeps an index from entering the queue twice.
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->memory != V4L2_MEMORY_MMAP || b->index >= buffers.size() ||
          buffers[b->index].state != Buffer::DEQUEUED)
        return fail(EINVAL);
      advance(now_seconds());  // the frames due before it was queued do not go into it
      buffers[b->index].state = Buffer::QUEUED;
      queued.push_back(b->index);
      fill_buffer(*b, b->index);
      return 0;
    }
    case uint32_t(VIDIOC_DQBUF): {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (owner != fd) return fail(EBUSY);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !streaming) return fail(EINVAL);
      // Each round checks for unplugging first, then fills what is due and hands out the oldest
      // filled buffer. Frames still waiting in done when the device goes are not delivered.
      for (;;) {
        const double now = now_seconds();
        if (unplugged(now)) return fail(ENODEV);
        advance(now);
        if (!done.empty()) {
          const uint32_t index = done.front();
          done.pop_front();
          // Changed before fill_buffer, so the reply carries neither the queued nor the done flag;
          // the byte count is still reported in this state.
          buffers[index].state = Buffer::DEQUEUED;
          fill_buffer(*b, index);
          log_delivery(buffers[index].sequence, buffers[index].captured, now);
          return 0;
        }
        if (nonblocking) return fail(EAGAIN);
        // Without a queued buffer, or after a stall, no frame can come, and only the unplugging
        // ends the wait.
        const double t = queued.empty() ? NEVER : (produced(next_frame) ? frame_time(next_frame) : NEVER);
        // Other threads need the mutex to queue a buffer, stop the stream or close the device
        // meanwhile. Sleeping at most 0.1 seconds at a time lets the loop notice such changes.
        lock.unlock();
        sleep_until(std::min(t, unplug_time()), 0.1);
        lock.lock();
        // The stream may have been stopped, or the handle closed, while the lock was free.
        if (!streaming || owner != fd) return fail(EINVAL);
      }
    }
    case uint32_t(VIDIOC_STREAMON): {
      if (busy) return fail(EBUSY);
      if (owner != fd) return fail(EBUSY);
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffers.empty()) return fail(EINVAL);
      if (streaming) return 0;
      // Comes before start is set, so the time spent loading and encoding the pictures does not
      // count as frames already missed.
      ensure_store();
      streaming = true;
      start = now_seconds();
      next_frame = 0;
      log_line("streamon %ux%u %s\n", size.width, size.height, fourcc_text(c.fourcc));
      return 0;
    }
    case uint32_t(VIDIOC_STREAMOFF): {
      if (owner != fd) return fail(EBUSY);
      if (*static_cast<int*>(arg) != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
      if (streaming) log_line("streamoff\n");
      streaming = false;
      queued.clear();
      done.clear();
      // Buffers go back to the host but stay allocated and mapped, so it can queue them again. The
      // next VIDIOC_STREAMON numbers frames from 0.
      for (auto& b : buffers) b.state = Buffer::DEQUEUED;
      return 0;
    }
  }
  trace("virtual_webcam: ioctl 0x%08x not supported\n", request);
  // The usual answer for a request a driver does not know; hosts probing for optional features
  // take it as a no.
  return fail(ENOTTY);
}

ssize_t Device::read(int fd, void* out, std::size_t count, bool nonblocking, std::unique_lock<std::recursive_mutex>& lock) {
  // read() and mmap streaming exclude each other: allocated buffers block it here, and reading
  // blocks VIDIOC_REQBUFS.
  if (config().busy || (owner != -1 && owner != fd) || !buffers.empty()) return fail(EBUSY);
  // The first read starts the stream and claims the device. Only closing the handle ends it.
  if (!reading) {
    ensure_store();
    reading = true;
    owner = fd;
    start = now_seconds();
    last_read = -1;
    log_line("read-start %ux%u %s\n", size.width, size.height, fourcc_text(config().fourcc));
  }
  // A driver answers a non-blocking read without a frame with EAGAIN at once. Wine's capture
  // opens the device non-blocking and reads again at once on EAGAIN, spinning a core; so such a
  // read waits up to one frame time first (a frame then normally comes), and only a device that
  // has stopped delivering answers EAGAIN, about as often as it would deliver.
  const double give_up = now_seconds() + 1 / config().fps;
  for (;;) {
    const double now = now_seconds();
    if (unplugged(now)) return fail(ENODEV);
    // The newest frame captured so far; older ones that nobody read are gone.
    const double elapsed = (std::min(now, stall_time()) - start) * config().fps;
    // Frame k is due k + 1 frame times after the start. At 30 frames a second, 0.11 seconds give
    // 3.3, so the newest frame is 2, captured at 0.1; before the first frame is due the result is
    // -1.
    const int64_t newest = elapsed >= 1 ? int64_t(std::floor(elapsed)) - 1 : -1;
    // At the stall time itself the arithmetic can land on a frame due at exactly that moment,
    // which produced does not count as captured.
    if (newest > last_read && produced(uint64_t(newest))) {
      last_read = newest;
      std::size_t bytes = 0;
      const unsigned char* picture = store.frame(uint64_t(newest), bytes);
      // A buffer too small for the frame gets only its beginning. The rest is lost, as the next
      // read moves on to a newer frame.
      bytes = std::min(bytes, count);
      memcpy(out, picture, bytes);
      log_delivery(uint64_t(newest), frame_time(uint64_t(newest)), now);
      return ssize_t(bytes);
    }
    if (nonblocking && now >= give_up) return fail(EAGAIN);
    const uint64_t next = uint64_t(last_read + 1);
    // Wakes for the next frame or, for a non-blocking read, when its patience ends, whichever
    // comes first.
    const double t = std::min(produced(next) ? frame_time(next) : NEVER, nonblocking ? give_up : NEVER);
    lock.unlock();
    sleep_until(std::min(t, unplug_time()), 0.1);
    lock.lock();
    // Another thread may have closed the descriptor during the sleep.
    if (!handles.count(fd)) return fail(EBADF);
  }
}

// Compares the text as given, so a link to the device or another spelling of its path goes to the
// C library.
bool is_device_path(const char* path) { return path && config().device == path; }

int open_device(const char* path, int flags) {
  Device& d = device();
  std::unique_lock lock(d.mutex);
  const double now = now_seconds();
  // Starts the clock for unplugging and stalling. Later opens, even after a close, leave it
  // running.
  if (d.first_open < 0) d.first_open = now;
  if (d.unplugged(now)) {
    log_line("open %.6f ENOENT\n", now);
    return fail(ENOENT);
  }
  // Only the host's O_CLOEXEC is passed on to the timerfd. Its O_NONBLOCK is kept in the handle,
  // since the device's read() and ioctl never read the timer itself.
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | ((flags & O_CLOEXEC) ? TFD_CLOEXEC : 0));
  if (fd < 0) return -1;
  if (fd >= MAX_FDS) {
    REAL(close);
    real_close(fd);
    return fail(EMFILE);
  }
  // The handle is entered before the flag in ours goes up, so a hook that sees the flag finds the
  // handle once it has the lock.
  d.handles[fd].nonblocking = (flags & O_NONBLOCK) != 0;
  ours[fd].store(true, std::memory_order_release);
  d.update_readiness(now);
  log_line("open %.6f %d%s\n", now, fd, (flags & O_NONBLOCK) ? " nonblocking" : "");
  trace("virtual_webcam: open(%s, 0x%x) = %d\n", path, flags, fd);
  return fd;
}

int close_device(int fd) {
  Device& d = device();
  std::unique_lock lock(d.mutex);
  // Closing the owner ends its stream and frees the device for others; closing another handle
  // leaves the stream alone.
  if (d.owner == fd) {
    if (d.streaming) log_line("streamoff\n");
    d.free_buffers();
    d.reading = false;
    d.owner = -1;
  }
  d.handles.erase(fd);
  // Must come before the real close: the kernel may give the number to another thread's file at
  // once, and calls on that file would then be taken for the device's.
  ours[fd].store(false, std::memory_order_release);
  log_line("close %d\n", fd);
  REAL(close);
  return real_close(fd);
}

// Describes a character device, which is what capture code tests for before it uses a path as a
// camera. Fields not set here are zero.
void fill_stat(struct stat* st) {
  *st = {};
  st->st_mode = S_IFCHR | 0660;
  st->st_rdev = makedev(81, 0);
  st->st_nlink = 1;
  st->st_blksize = 4096;
}

}  // namespace
}  // namespace virtual_webcam

using namespace virtual_webcam;

extern "C" {

// Takes the optional mode argument, which callers pass only when a file may be created. Reading it
// otherwise would be undefined behaviour, so mode stays 0.
#define OPEN_MODE(flags)                                    \
  mode_t mode = 0;                                          \
  if ((flags) & (O_CREAT | __O_TMPFILE)) {                  \
    va_list args;                                           \
    va_start(args, flags);                                  \
    mode = va_arg(args, mode_t);                            \
    va_end(args);                                           \
  }

// The default visibility exports the function even when the library is built with hidden symbols;
// otherwise the host's calls would not reach it.
__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  OPEN_MODE(flags);
  if (is_device_path(path)) return open_device(path, flags);
  REAL(open);
  return real_open(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  OPEN_MODE(flags);
  if (is_device_path(path)) return open_device(path, flags);
  REAL(open64);
  return real_open64(path, flags, mode);
}

__attribute__((visibility("default"))) int openat(int dir, const char* path, int flags, ...) {
  OPEN_MODE(flags);
  // The directory descriptor plays no part in recognising the device; only the path is compared.
  if (is_device_path(path)) return open_device(path, flags);
  REAL(openat);
  return real_openat(dir, path, flags, mode);
}

__attribute__((visibility("default"))) int openat64(int dir, const char* path, int flags, ...) {
  OPEN_MODE(flags);
  if (is_device_path(path)) return open_device(path, flags);
  REAL(openat64);
  return real_openat64(dir, path, flags, mode);
}

// glibc's fortified headers turn some open calls without a mode into this function, which would
// bypass the hook on open.
__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  if (is_device_path(path)) return open_device(path, flags);
  // The type is spelled out because REAL needs a declaration of the function in a header.
  static const auto next = real<int (*)(const char*, int)>("__open_2");
  return next(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  if (is_device_path(path)) return open_device(path, flags);
  static const auto next = real<int (*)(const char*, int)>("__open64_2");
  return next(path, flags);
}

// Once the flag is down, a second close of the same number goes to the C library, which reports
// the error.
__attribute__((visibility("default"))) int close(int fd) {
  if (is_ours(fd)) return close_device(fd);
  REAL(close);
  return real_close(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  // The third argument is taken as a pointer whatever the request and handed on unchanged for
  // descriptors that are not the device's.
  void* arg = va_arg(args, void*);
  va_end(args);
  if (!is_ours(fd)) {
    REAL(ioctl);
    return real_ioctl(fd, request, arg);
  }
  Device& d = device();
  std::unique_lock lock(d.mutex);
  auto h = d.handles.find(fd);
  // The flag was tested without the lock, so another thread may have closed the handle in between.
  if (h == d.handles.end()) return fail(EBADF);
  // Copied out because the handle may be erased while Device::ioctl has let go of the lock.
  const bool nonblocking = h->second.nonblocking;
  // Some callers hand the request over sign-extended from 32 bits: only the low 32 count.
  const uint32_t code = uint32_t(request);
  int result;
  // One test here gives every request ENODEV after the unplugging, so Device::ioctl need only look
  // again after it has slept.
  if (d.unplugged(now_seconds())) {
    result = fail(ENODEV);
  } else {
    result = d.ioctl(fd, code, arg, nonblocking, lock);
  }
  // Setting the timers and writing the trace can change errno, so the request's own error is put
  // back at the end.
  const int error = errno;
  // Queuing, dequeuing, starting and stopping all change when the next frame can be had, so the
  // timers are set again after each request.
  d.update_readiness(now_seconds());
  trace("virtual_webcam: ioctl(%d, 0x%08x) = %d%s%s\n", fd, code, result, result < 0 ? " " : "",
        result < 0 ? strerror(error) : "");
  errno = error;
  return result;
}

__attribute__((visibility("default"))) ssize_t read(int fd, void* out, size_t count) {
  if (!is_ours(fd)) {
    REAL(read);
    return real_read(fd, out, count);
  }
  Device& d = device();
  std::unique_lock lock(d.mutex);
  auto h = d.handles.find(fd);
  if (h == d.handles.end()) return fail(EBADF);
  // The call can sleep with the lock released, but it returns with the lock held, so the timers
  // can be updated under it.
  const ssize_t result = d.read(fd, out, count, h->second.nonblocking, lock);
  const int error = errno;
  d.update_readiness(now_seconds());
  errno = error;
  return result;
}

__attribute__((visibility("default"))) void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (!is_ours(fd)) {
    REAL(mmap);
    return real_mmap(addr, length, prot, flags, fd, offset);
  }
  Device& d = device();
  std::unique_lock lock(d.mutex);
  if (d.unplugged(now_seconds())) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  // The offset must be the start of an existing buffer, as VIDIOC_QUERYBUF gave it. With a stride
  // of 614400 and 4 buffers, 1843200 is buffer 3, while 2457600 is refused.
  if (d.buffer_fd < 0 || d.stride == 0 || offset % off_t(d.stride) != 0 || uint64_t(offset) / d.stride >= d.buffers.size() ||
      length > d.stride) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  REAL(mmap);
  // The timerfd cannot be mapped, so the mapping is made on the memfd that advance writes the
  // pictures to.
  return real_mmap(addr, length, prot, flags, d.buffer_fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  // Goes through the hook above, so device and ordinary descriptors are told apart in one place.
  return mmap(addr, length, prot, flags, fd, off_t(offset));
}

// The device node, as stat shows a character device; gone once the cable is pulled.
static int stat_device(struct stat* st) {
  Device& d = device();
  std::unique_lock lock(d.mutex);
  if (d.unplugged(now_seconds())) return fail(ENOENT);
  fill_stat(st);
  return 0;
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* st) {
  if (is_device_path(path)) return stat_device(st);
  REAL(stat);
  return real_stat(path, st);
}

__attribute__((visibility("default"))) int stat64(const char* path, struct stat64* st) {
  // The cast relies on both structures having the same layout, as they do on 64-bit Linux with
  // glibc.
  if (is_device_path(path)) return stat_device(reinterpret_cast<struct stat*>(st));
  REAL(stat64);
  return real_stat64(path, st);
}

__attribute__((visibility("default"))) int lstat(const char* path, struct stat* st) {
  if (is_device_path(path)) return stat_device(st);
  REAL(lstat);
  return real_lstat(path, st);
}

__attribute__((visibility("default"))) int lstat64(const char* path, struct stat64* st) {
  if (is_device_path(path)) return stat_device(reinterpret_cast<struct stat*>(st));
  REAL(lstat64);
  return real_lstat64(path, st);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
  // Unlike stat on the path, this still succeeds after the unplugging, because the descriptor
  // stays open until the host closes it.
  if (is_ours(fd)) {
    fill_stat(st);
    return 0;
  }
  REAL(fstat);
  return real_fstat(fd, st);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* st) {
  if (is_ours(fd)) {
    fill_stat(reinterpret_cast<struct stat*>(st));
    return 0;
  }
  REAL(fstat64);
  return real_fstat64(fd, st);
}

// Callers built against glibc before 2.33 reach stat through these.
__attribute__((visibility("default"))) int __xstat(int version, const char* path, struct stat* st) {
  if (is_device_path(path)) return stat_device(st);
  // Looked up by name with its type written out, since newer glibc headers no longer declare it.
  static const auto next = real<int (*)(int, const char*, struct stat*)>("__xstat");
  return next(version, path, st);
}

__attribute__((visibility("default"))) int __xstat64(int version, const char* path, struct stat64* st) {
  if (is_device_path(path)) return stat_device(reinterpret_cast<struct stat*>(st));
  static const auto next = real<int (*)(int, const char*, struct stat64*)>("__xstat64");
  return next(version, path, st);
}

__attribute__((visibility("default"))) int __fxstat(int version, int fd, struct stat* st) {
  // As in fstat, an open descriptor answers even when the device is unplugged. The version is
  // passed on only for other files.
  if (is_ours(fd)) {
    fill_stat(st);
    return 0;
  }
  static const auto next = real<int (*)(int, int, struct stat*)>("__fxstat");
  return next(version, fd, st);
}

}  // extern "C"
