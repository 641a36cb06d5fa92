// win-probe: what the Windows tests ask of the system from inside the program's Wine prefix.
// Linked statically, so it runs anywhere in a prefix: also as the installer's browser.
//
//   win-probe windows             one line per top-level window: hwnd= pid= visible= x= y= w= h=
//                                 style= exstyle= topmost= lwa= key= alpha= class= title=
//                                 (lwa, key and alpha as GetLayeredWindowAttributes reads them back,
//                                 lwa=none when it fails; title last, it may hold spaces)
//   (a window is titled TITLE when its title is TITLE, spaces at its end aside)
//   win-probe texts TITLE [SECS]  the texts of the visible child windows (controls) of each visible
//                                 top-level window titled TITLE, one a line; with SECS, waits up to
//                                 that long for one to show; status 1 when there is none
//   win-probe press TITLE ID      clicks the button ID (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7) of the
//                                 visible window titled TITLE, waiting up to 5 s for it
//   win-probe checkbox TITLE TEXT [on|off]
//                                 prints "on" or "off": the state of the visible check box TEXT
//                                 (its text as set, "&" included) anywhere in the visible window
//                                 titled TITLE, waiting up to 5 s for it; with on or off, then
//                                 clicks it when it is not in that state, as a user would
//   win-probe load NAME...        loads each DLL from System32 alone, the way the installer checks;
//                                 prints "NAME loads" or "NAME missing"; the status is the number
//                                 missing
//   win-probe record FILE ARG     writes ARG to FILE: a stand-in for the browser
//   win-probe reshow SIZE         hides the visible top-level window SIZE pixels square, then shows
//                                 it again without activating it, as the system may at any time
//   win-probe trust CERT.pem      adds the certificate to the current user's Root store
//   win-probe layered MODE SECS   a plain Win32 corner dot, 22 x 22 at (W - 46, H - 94), drawn with
//                                 GDI: the key colour #010101 around a red disc. MODE "keyed" makes
//                                 it layered and colour-keyed once; "restyled" does the same, then
//                                 drops WS_EX_LAYERED before each repaint, as Qt's raster flush
//                                 does for a frameless window that it does not itself want layered.
//   win-probe screen              the primary screen's size as the system reports it: "W H"
//   win-probe resolution W H      sets the display's resolution (ChangeDisplaySettingsW), which
//                                 tells every window with WM_DISPLAYCHANGE
//   win-probe broadcast NAME      sends the registered window message NAME to every top-level
//                                 window, as Explorer sends TaskbarCreated when it starts anew
//   win-probe elevation [PID]     "elevated" or "limited": whether the token of this process (or
//                                 of process PID) is elevated (TokenElevation)
//   win-probe as elevated|limited PROGRAM [ARG...]
//                                 runs PROGRAM with a token of that kind (this process's own, or
//                                 the one linked to it: the elevated one is what "Run as
//                                 administrator" gives, the limited one what a signed-in
//                                 administrator's programs get under UAC) and waits for it; the
//                                 status is its status (200 when it cannot be started so)
//   win-probe threads PID         the number of threads of process PID (a window's pid= above)
#include <windows.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string narrow(const wchar_t* wide) {
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  return text;
}

BOOL CALLBACK print_window(HWND hwnd, LPARAM) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  const LONG exstyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
  wchar_t cls[256] = L"", title[256] = L"";
  GetClassNameW(hwnd, cls, 256);
  GetWindowTextW(hwnd, title, 256);
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD lwa = 0;
  char layered[64] = "lwa=none key=none alpha=none";
  if (GetLayeredWindowAttributes(hwnd, &key, &alpha, &lwa))
    std::snprintf(layered, sizeof layered, "lwa=%lu key=0x%06lx alpha=%u", static_cast<unsigned long>(lwa),
                  static_cast<unsigned long>(key), static_cast<unsigned>(alpha));
  std::printf("hwnd=%p pid=%lu visible=%d x=%ld y=%ld w=%ld h=%ld style=0x%08lx exstyle=0x%08lx topmost=%d %s class=%s title=%s\n",
              static_cast<void*>(hwnd), static_cast<unsigned long>(pid), IsWindowVisible(hwnd) ? 1 : 0, rect.left,
              rect.top, rect.right - rect.left, rect.bottom - rect.top, static_cast<unsigned long>(style),
              static_cast<unsigned long>(exstyle), (exstyle & WS_EX_TOPMOST) ? 1 : 0, layered, narrow(cls).c_str(),
              narrow(title).c_str());
  return TRUE;
}

BOOL CALLBACK print_text(HWND hwnd, LPARAM) {
  const int length = GetWindowTextLengthW(hwnd);
  if (!IsWindowVisible(hwnd) || length <= 0) return TRUE;
  std::wstring text(length + 1, L'\0');
  text.resize(GetWindowTextW(hwnd, text.data(), length + 1));
  std::printf("%s\n", narrow(text.c_str()).c_str());
  return TRUE;
}

struct TitleSearch {
  std::wstring title;
  bool print = false;
  HWND first = nullptr;
};

// A title as it reads: without the spaces at its end, which some installer pages leave there.
std::wstring window_title(HWND hwnd) {
  wchar_t text[256] = L"";
  GetWindowTextW(hwnd, text, 256);
  std::wstring title = text;
  while (!title.empty() && title.back() == L' ') title.pop_back();
  return title;
}

BOOL CALLBACK visit_titled(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<TitleSearch*>(data);
  if (IsWindowVisible(hwnd) && search.title == window_title(hwnd)) {
    if (!search.first) search.first = hwnd;
    if (!search.print) return FALSE;
    EnumChildWindows(hwnd, print_text, 0);
  }
  return TRUE;
}

// The first visible top-level window titled TITLE, looked for every 100 ms for SECONDS.
HWND find_titled(const wchar_t* title, int seconds) {
  for (int tick = 0;; ++tick) {
    TitleSearch search{title};
    EnumWindows(visit_titled, reinterpret_cast<LPARAM>(&search));
    if (search.first || tick >= seconds * 10) return search.first;
    Sleep(100);
  }
}

int texts(const wchar_t* title, int seconds) {
  if (seconds > 0) {
    if (!find_titled(title, seconds)) return 1;
    Sleep(300);  // a dialog fills in its controls after it shows
  }
  TitleSearch search{title, true};
  EnumWindows(visit_titled, reinterpret_cast<LPARAM>(&search));
  return search.first ? 0 : 1;
}

int press(const wchar_t* title, int id) {
  HWND window = find_titled(title, 5);
  HWND button = window ? GetDlgItem(window, id) : nullptr;
  if (!button) {
    std::fprintf(stderr, "no button %d in a window titled %s\n", id, narrow(title).c_str());
    return 1;
  }
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return 0;
}

struct ControlSearch {
  std::wstring text;
  HWND found = nullptr;
};

BOOL CALLBACK find_control(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<ControlSearch*>(data);
  wchar_t text[256] = L"";
  GetWindowTextW(hwnd, text, 256);
  if (IsWindowVisible(hwnd) && search.text == text) {
    search.found = hwnd;
    return FALSE;
  }
  return TRUE;
}

// EnumChildWindows reaches the controls of dialogs nested in the window, such as an installer's
// page inside its frame.
int checkbox(const wchar_t* title, const wchar_t* text, const std::wstring& want) {
  if (!want.empty() && want != L"on" && want != L"off") {
    std::fprintf(stderr, "the state is on or off, not %s\n", narrow(want.c_str()).c_str());
    return 2;
  }
  HWND window = nullptr;
  ControlSearch search{text};
  for (int tick = 0; tick < 50 && !search.found; ++tick) {
    if (tick) Sleep(100);
    window = find_titled(title, 0);
    if (window) EnumChildWindows(window, find_control, reinterpret_cast<LPARAM>(&search));
  }
  if (!search.found) {
    std::fprintf(stderr, "no check box %s in a window titled %s\n", narrow(text).c_str(), narrow(title).c_str());
    return 1;
  }
  const bool on = SendMessageW(search.found, BM_GETCHECK, 0, 0) == BST_CHECKED;
  std::printf("%s\n", on ? "on" : "off");
  if (!want.empty() && on != (want == L"on")) {
    SendMessageW(search.found, BM_CLICK, 0, 0);
    if ((SendMessageW(search.found, BM_GETCHECK, 0, 0) == BST_CHECKED) == on) {
      std::fprintf(stderr, "the click did not change the check box %s\n", narrow(text).c_str());
      return 1;
    }
  }
  return 0;
}

int load(int count, wchar_t** names) {
  int missing = 0;
  for (int i = 0; i < count; ++i) {
    HMODULE module = LoadLibraryExW(names[i], nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    std::printf("%s %s\n", narrow(names[i]).c_str(), module ? "loads" : "missing");
    if (module)
      FreeLibrary(module);
    else
      ++missing;
  }
  return missing;
}

int record(const wchar_t* path, const wchar_t* text) {
  FILE* out = _wfopen(path, L"w");
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", narrow(path).c_str());
    return 1;
  }
  std::fprintf(out, "%s\n", narrow(text).c_str());
  return std::fclose(out) != 0;
}

struct SizeSearch {
  int size;
  HWND found = nullptr;
};

BOOL CALLBACK find_square(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<SizeSearch*>(data);
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  if (IsWindowVisible(hwnd) && rect.right - rect.left == search.size && rect.bottom - rect.top == search.size) {
    search.found = hwnd;
    return FALSE;
  }
  return TRUE;
}

int reshow(int size) {
  SizeSearch search{size};
  EnumWindows(find_square, reinterpret_cast<LPARAM>(&search));
  if (!search.found) {
    std::fprintf(stderr, "no visible window %d pixels square\n", size);
    return 1;
  }
  ShowWindow(search.found, SW_HIDE);
  Sleep(300);
  ShowWindow(search.found, SW_SHOWNOACTIVATE);
  return 0;
}

int trust(const wchar_t* path) {
  const std::string pem_path = narrow(path);
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  if (!in || pem.empty()) {
    std::fprintf(stderr, "cannot read %s\n", pem_path.c_str());
    return 1;
  }
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "%s is not a PEM certificate\n", pem_path.c_str());
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) {
    std::fprintf(stderr, "cannot open the Root store: error %lu\n", GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "cannot add the certificate: error %lu\n", error);
    return 1;
  }
  return 0;
}

constexpr COLORREF KEY = RGB(1, 1, 1);
bool restyle_on_paint = false;

void set_layered(HWND hwnd) {
  SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TRANSPARENT);
  SetLayeredWindowAttributes(hwnd, KEY, 0, LWA_COLORKEY);
}

LRESULT CALLBACK dot_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    if (restyle_on_paint)
      SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) & ~WS_EX_LAYERED);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    RECT all{0, 0, 22, 22};
    HBRUSH key = CreateSolidBrush(KEY), red = CreateSolidBrush(RGB(0xe0, 0x46, 0x3c));
    FillRect(dc, &all, key);
    SelectObject(dc, red);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, 2, 2, 21, 21);
    DeleteObject(key);
    DeleteObject(red);
    EndPaint(hwnd, &paint);
    return 0;
  }
  if (message == WM_TIMER) {
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int layered(const std::wstring& mode, int seconds) {
  if (mode != L"keyed" && mode != L"restyled") {
    std::fprintf(stderr, "unknown mode %s\n", narrow(mode.c_str()).c_str());
    return 2;
  }
  restyle_on_paint = mode == L"restyled";
  WNDCLASSW cls{};
  cls.lpfnWndProc = dot_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"PlumblineProbeDot";
  RegisterClassW(&cls);
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HWND hwnd = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, cls.lpszClassName, L"probe dot", WS_POPUP,
                              w - 46, h - 94, 22, 22, nullptr, nullptr, cls.hInstance, nullptr);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
  set_layered(hwnd);
  SetTimer(hwnd, 1, 100, nullptr);
  std::printf("shown\n");
  std::fflush(stdout);
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  MSG msg;
  while (GetTickCount() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Sleep(10);
  }
  return 0;
}

int screen() {
  std::printf("%d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return 0;
}

int resolution(int width, int height) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  mode.dmPelsWidth = static_cast<DWORD>(width);
  mode.dmPelsHeight = static_cast<DWORD>(height);
  mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
  const LONG result = ChangeDisplaySettingsW(&mode, 0);
  if (result != DISP_CHANGE_SUCCESSFUL) {
    std::fprintf(stderr, "ChangeDisplaySettingsW: %ld\n", result);
    return 1;
  }
  return 0;
}

int broadcast(const wchar_t* name) {
  const UINT message = RegisterWindowMessageW(name);
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(HWND_BROADCAST, message, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) ? 0 : 1;
}

bool token_elevated(HANDLE token) {
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
}

int elevation(int pid) {
  HANDLE process = pid < 0 ? GetCurrentProcess() : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  HANDLE token = nullptr;
  const bool opened = process && OpenProcessToken(process, TOKEN_QUERY, &token);
  if (pid >= 0 && process) CloseHandle(process);
  if (!opened) return 1;
  std::printf("%s\n", token_elevated(token) ? "elevated" : "limited");
  CloseHandle(token);
  return 0;
}

int run_as(const std::wstring& kind, int count, wchar_t** argv) {
  if (kind != L"elevated" && kind != L"limited") return 2;
  HANDLE token = nullptr, linked = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &token)) return 200;
  if (token_elevated(token) != (kind == L"elevated")) {
    TOKEN_LINKED_TOKEN link{};
    DWORD size = 0;
    if (!GetTokenInformation(token, TokenLinkedToken, &link, sizeof link, &size)) {
      std::fprintf(stderr, "no linked token: %lu\n", static_cast<unsigned long>(GetLastError()));
      return 200;
    }
    linked = link.LinkedToken;
  }
  std::wstring command_line;
  for (int i = 0; i < count; ++i) command_line += (i ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessAsUserW(linked ? linked : token, nullptr, command_line.data(), nullptr, nullptr,
                                            FALSE, 0, nullptr, nullptr, &startup, &process);
  if (linked) CloseHandle(linked);
  CloseHandle(token);
  if (!started) {
    std::fprintf(stderr, "CreateProcessAsUserW: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 200;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

// A whole number, or -1.
int number(const wchar_t* text) {
  wchar_t* end = nullptr;
  const long value = std::wcstol(text, &end, 10);
  return end != text && *end == L'\0' && value >= 0 && value <= 100000 ? static_cast<int>(value) : -1;
}

// The threads of process PID as the system lists them.
int threads(int pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == static_cast<DWORD>(pid)) ++count;
  CloseHandle(snapshot);
  std::printf("%d\n", count);
  return count > 0 ? 0 : 1;
}

// Every process of the prefix, "PID NAME" a line: the tests wait on this for programs that are
// not theirs to wait for (one an installer started, an uninstaller's copy of itself).
int processes() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    std::printf("%lu %ls\n", static_cast<unsigned long>(entry.th32ProcessID), entry.szExeFile);
  CloseHandle(snapshot);
  return 0;
}

}  // namespace

// Wide arguments: titles, paths and addresses reach the system as given.
int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"windows" && argc == 2) {
    EnumWindows(print_window, 0);
    return 0;
  }
  if (command == L"texts" && argc == 3) return texts(argv[2], 0);
  if (command == L"texts" && argc == 4 && number(argv[3]) >= 0) return texts(argv[2], number(argv[3]));
  if (command == L"press" && argc == 4 && number(argv[3]) >= 0) return press(argv[2], number(argv[3]));
  if (command == L"checkbox" && (argc == 4 || argc == 5)) return checkbox(argv[2], argv[3], argc == 5 ? argv[4] : L"");
  if (command == L"load" && argc >= 3) return load(argc - 2, argv + 2);
  if (command == L"record" && argc == 4) return record(argv[2], argv[3]);
  if (command == L"reshow" && argc == 3 && number(argv[2]) > 0) return reshow(number(argv[2]));
  if (command == L"trust" && argc == 3) return trust(argv[2]);
  if (command == L"layered" && argc == 4 && number(argv[3]) >= 0) return layered(argv[2], number(argv[3]));
  if (command == L"screen" && argc == 2) return screen();
  if (command == L"resolution" && argc == 4 && number(argv[2]) > 0 && number(argv[3]) > 0)
    return resolution(number(argv[2]), number(argv[3]));
  if (command == L"broadcast" && argc == 3) return broadcast(argv[2]);
  if (command == L"elevation" && argc == 2) return elevation(-1);
  if (command == L"elevation" && argc == 3 && number(argv[2]) >= 0) return elevation(number(argv[2]));
  if (command == L"as" && argc >= 4) return run_as(argv[2], argc - 3, argv + 3);
  if (command == L"threads" && argc == 3 && number(argv[2]) > 0) return threads(number(argv[2]));
  if (command == L"processes" && argc == 2) return processes();
  std::fprintf(stderr,
               "usage: win-probe windows | texts TITLE [SECONDS] | press TITLE ID | checkbox TITLE TEXT [on|off]\n"
               "       | load NAME... | record FILE ARG\n"
               "       | reshow SIZE | trust CERT.pem | layered keyed|restyled SECONDS | screen\n"
               "       | resolution W H | broadcast NAME | elevation [PID] | threads PID | processes\n"
               "       | as elevated|limited PROGRAM [ARG...]\n");
  return 2;
}
