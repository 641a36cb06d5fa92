#pragma once
// Holds back what library code writes to standard error while an object of this class lives.
// TensorFlow Lite prints notices ("Created TensorFlow Lite XNNPACK delegate for CPU.") that
// it offers no switch for; the program reports its own failures instead. Only for start-up,
// before other threads exist: the whole process's standard error is affected.

namespace plumbline {

#ifdef _WIN32
// The windowed program has no console to keep quiet. (Not trivial, so that objects made only
// for their lifetime draw no unused-variable warning.)
class QuietStderr {
 public:
  QuietStderr() {}
  ~QuietStderr() {}
};
#else
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};
#endif

}  // namespace plumbline
