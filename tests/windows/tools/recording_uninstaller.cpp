// A stand-in for another program's Uninstall.exe: whoever runs it leaves a trace, its command
// line appended to the file that RECORDING_UNINSTALLER_LOG names (an installer may run a copy
// of it from a folder of its own), else to ran.txt beside it. It removes nothing.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetEnvironmentVariableW(L"RECORDING_UNINSTALLER_LOG", path.data(), static_cast<DWORD>(path.size())));
  if (path.empty() || path.size() >= MAX_PATH) {
    path.assign(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    path = path.substr(0, path.find_last_of(L'\\') + 1) + L"ran.txt";
  }
  FILE* trace = _wfopen(path.c_str(), L"ab");
  if (!trace) return 1;
  std::fprintf(trace, "%ls\n", GetCommandLineW());
  std::fclose(trace);
  return 0;
}
