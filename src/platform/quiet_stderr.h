#pragma once
// Holds back what library code writes to standard error while an object of this class lives.
// TensorFlow Lite prints notices ("Created TensorFlow Lite XNNPACK delegate for CPU.") that
// it offers no switch for; the program reports its own failures instead. Only for start-up,
// before other threads exist: the whole process's standard error is affected.
// Units: platform/*_quiet_stderr.cpp.

namespace plumbline {

class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace plumbline
