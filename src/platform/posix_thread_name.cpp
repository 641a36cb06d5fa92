#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace plumbline {

void name_current_thread(std::string_view name) noexcept {
  // The kernel keeps 15 bytes and a terminator; a longer name is refused, not cut.
  char buffer[16] = {};
  name.copy(buffer, sizeof buffer - 1);
  pthread_setname_np(pthread_self(), buffer);
}

}  // namespace plumbline
