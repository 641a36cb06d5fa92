#include "platform/single_instance.h"

#include <windows.h>
#include <sddl.h>

#include <chrono>
#include <thread>

namespace plumbline {

// Kernel objects in the session's own namespace (Local\), which go with the last handle to
// them: the running copy owns the mutex "<name>.<SID>.instance", keeps its process id in the
// mapping "<name>.<SID>.process" and waits on the auto-reset event "<name>.<SID>.show", which a
// later start sets. The user's SID in the names keeps another account's objects (a program run
// as someone else in this session, made first under the plain names) from passing for a running
// copy; the objects' own access list lets no one but the user open them.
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

// The SID of the user this process runs as, in its string form ("S-1-5-21-..."); empty when
// the token cannot be read.
std::wstring user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::wstring text;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  wchar_t* sid = nullptr;
  if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

// Access for the user alone (the DACL is protected: nothing inherited), freed with LocalFree.
PSECURITY_DESCRIPTOR user_only_descriptor(const std::wstring& sid) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

class Names {
 public:
  Names(const std::string& name, const std::wstring& sid)
      : prefix_(L"Local\\" + std::wstring(name.begin(), name.end()) + L"." + sid) {}  // ASCII names
  std::wstring operator()(const wchar_t* suffix) const { return prefix_ + suffix; }

 private:
  std::wstring prefix_;
};

// The running copy's process id, 0 until it has written it.
DWORD running_process(const Names& names) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, names(L".process").c_str());
  if (!mapping) return 0;
  DWORD pid = 0;
  if (const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
    pid = *static_cast<const volatile DWORD*>(view);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return pid;
}

bool request_show(const Names& names) {
  const DWORD pid = running_process(names);
  HANDLE show = OpenEventW(EVENT_MODIFY_STATE, FALSE, names(L".show").c_str());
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
  const std::wstring sid = user_sid();
  if (sid.empty()) return;  // run unguarded
  const Names names(name, sid);
  PSECURITY_DESCRIPTOR descriptor = user_only_descriptor(sid);
  if (!descriptor) return;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Fails (access denied) where someone else made an object of that name that the user may
  // not open: then too this copy runs unguarded rather than not at all.
  HANDLE mutex = CreateMutexW(&attributes, FALSE, names(L".instance").c_str());
  if (!mutex) {
    LocalFree(descriptor);
    return;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    state_->mutex = mutex;
    state_->show = CreateEventW(&attributes, FALSE, FALSE, names(L".show").c_str());
    state_->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(DWORD),
                                         names(L".process").c_str());
    LocalFree(descriptor);
    if (state_->mapping) {
      if (void* view = MapViewOfFile(state_->mapping, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<volatile DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
      }
    }
    return;
  }
  LocalFree(descriptor);
  CloseHandle(mutex);
  state_->first = false;
  // The running copy makes its event and writes its id just after the mutex: a start that
  // comes in between waits a moment for them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!request_show(names) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::first() const { return state_->first; }

bool SingleInstance::show_requested() {
  return state_->show && WaitForSingleObject(state_->show, 0) == WAIT_OBJECT_0;
}

}  // namespace plumbline
