#include "platform/single_instance.h"

#include <windows.h>

#include <chrono>
#include <thread>

namespace plumbline {

// Kernel objects in the session's own namespace (Local\), which go with the last handle to
// them: the running copy owns the mutex "<name>.instance", keeps its process id in the
// mapping "<name>.process" and waits on the auto-reset event "<name>.show", which a later
// start sets.
struct SingleInstance::State {
  bool first = true;
  HANDLE mutex = nullptr;
  HANDLE mapping = nullptr;
  HANDLE show = nullptr;
  ~State() {
    for (HANDLE handle : {show, mapping, mutex})
      if (handle) CloseHandle(handle);
  }
};

namespace {

std::wstring object_name(const std::string& name, const wchar_t* suffix) {
  return L"Local\\" + std::wstring(name.begin(), name.end()) + suffix;
}

// The running copy's process id, 0 until it has written it.
DWORD running_process(const std::string& name) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, object_name(name, L".process").c_str());
  if (!mapping) return 0;
  DWORD pid = 0;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    pid = *static_cast<const volatile DWORD*>(view);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return pid;
}

bool request_show(const std::string& name) {
  const DWORD pid = running_process(name);
  HANDLE show = OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(name, L".show").c_str());
  if (!pid || !show) {
    if (show) CloseHandle(show);
    return false;
  }
  // This process was started by the user and may bring a window to the front; it hands that
  // right to the running copy, which Windows would otherwise only let flash its taskbar entry.
  AllowSetForegroundWindow(pid);
  const bool set = SetEvent(show);
  CloseHandle(show);
  return set;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& name) : state_(std::make_unique<State>()) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name(name, L".instance").c_str());
  if (!mutex) return;  // run unguarded
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    state_->mutex = mutex;
    state_->show = CreateEventW(nullptr, FALSE, FALSE, object_name(name, L".show").c_str());
    state_->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD),
                                         object_name(name, L".process").c_str());
    if (state_->mapping) {
      if (void* view = MapViewOfFile(state_->mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
      }
    }
    return;
  }
  CloseHandle(mutex);
  state_->first = false;
  // The running copy makes its event and writes its id just after the mutex: a start that
  // comes in between waits a moment for them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!request_show(name) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const { return state_->first; }

bool SingleInstance::show_requested() {
  return state_->show && WaitForSingleObject(state_->show, 0) == WAIT_OBJECT_0;
}

}  // namespace plumbline
