#include "platform/thread_name.h"

#include <windows.h>

#include <string>

namespace plumbline {

void name_current_thread(std::string_view name) noexcept {
  // SetThreadDescription exists from Windows 10 1607 on; looked up so that older systems
  // still start.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  const auto set_description =
      reinterpret_cast<SetDescription>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (!set_description) return;
  wchar_t wide[64] = {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide, 63);
  if (length <= 0) return;
  set_description(GetCurrentThread(), wide);
}

}  // namespace plumbline
