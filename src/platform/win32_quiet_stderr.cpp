#include <windows.h>

#include <fcntl.h>

#include "platform/quiet_stderr.h"

namespace plumbline {
namespace {

// tensorflowlite_c.dll is built with Microsoft's compiler and writes through the Universal C
// runtime's standard error, not through the MinGW runtime's this program uses: that is the
// one to hold back. Our own messages keep going out.
struct Ucrt {
  int (*dup)(int) = nullptr;
  int (*dup2)(int, int) = nullptr;
  int (*close)(int) = nullptr;
  int (*open)(const char*, int, ...) = nullptr;
  int (*flushall)() = nullptr;
};

template <typename Function>
void find(HMODULE module, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const Ucrt* ucrt() {
  static const Ucrt functions = [] {
    Ucrt f;
    // Loaded with tensorflowlite_c.dll; without it there is nothing to quiet.
    if (HMODULE module = GetModuleHandleW(L"ucrtbase.dll")) {
      find(module, "_dup", f.dup);
      find(module, "_dup2", f.dup2);
      find(module, "_close", f.close);
      find(module, "_open", f.open);
      find(module, "_flushall", f.flushall);
    }
    return f;
  }();
  const Ucrt& f = functions;
  return f.dup && f.dup2 && f.close && f.open && f.flushall ? &functions : nullptr;
}

constexpr int STDERR_FD = 2;

}  // namespace

QuietStderr::QuietStderr() {
  const Ucrt* crt = ucrt();
  if (!crt) return;
  crt->flushall();
  const int null = crt->open("NUL", _O_WRONLY);
  if (null < 0) return;
  saved_ = crt->dup(STDERR_FD);
  if (saved_ >= 0) crt->dup2(null, STDERR_FD);
  crt->close(null);
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  const Ucrt* crt = ucrt();
  crt->flushall();
  crt->dup2(saved_, STDERR_FD);
  crt->close(saved_);
}

}  // namespace plumbline
