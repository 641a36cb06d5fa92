#pragma once
// One running copy of the program per user session. Units: platform/*_single_instance.cpp.
//
// The running copy holds a claim that the system lets go of when the process ends, however it
// ends, so a killed copy leaves nothing that stops the next start. A later start finds the claim
// taken, asks the running copy to show its dashboard, and ends.
#include <memory>
#include <string>

namespace plumbline {

class SingleInstance {
 public:
  // Claims the copy called `name` for this session, or, when a running copy has it, asks that
  // one to show its dashboard (letting it take the foreground where the system asks for that).
  // Never fails: where the claim cannot be worked out at all, this copy runs as the first.
  explicit SingleInstance(const std::string& name);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // False when another copy runs and has been asked to show its dashboard.
  bool first() const;

  // Whether a later start has asked for the dashboard since the last call. One non-blocking
  // system call (about once a second a few more, to keep the way in for requests open): made on
  // every pass of the main loop.
  bool show_requested();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plumbline
