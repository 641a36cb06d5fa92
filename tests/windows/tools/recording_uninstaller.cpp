// A stand-in for another program's Uninstall.exe: whoever runs it leaves a trace, its command
// line written to ran.txt beside it. It removes nothing.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"ran.txt";
  FILE* trace = _wfopen(path.c_str(), L"ab");
  if (!trace) return 1;
  std::fprintf(trace, "%ls\n", GetCommandLineW());
  std::fclose(trace);
  return 0;
}
