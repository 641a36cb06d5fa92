#include "platform/capture_backend.h"

#include <cstdlib>

namespace plumbline {

// OpenCV's V4L2 backend waits up to 10 s for a device that has stopped delivering, on every
// read, and the main loop with the whole GUI waits with it. One second is the shortest wait it
// allows (whole seconds), and far longer than any frame interval of a working camera.
void prepare_capture_backend() { setenv("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT", "1", /*overwrite=*/0); }

}  // namespace plumbline
