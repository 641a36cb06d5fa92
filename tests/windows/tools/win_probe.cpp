// win-probe: what the Windows tests ask of the system from inside the program's Wine prefix.
//
//   win-probe windows             one line per top-level window: hwnd= pid= visible= x= y= w= h=
//                                 style= exstyle= topmost= lwa= key= alpha= class= title=
//                                 (lwa, key and alpha as GetLayeredWindowAttributes reads them back,
//                                 lwa=none when it fails; title last, it may hold spaces)
//   win-probe texts TITLE         the texts of the child windows (controls) of each visible top-level
//                                 window titled TITLE, one a line; status 1 when there is none
//   win-probe reshow SIZE         hides the visible top-level window SIZE pixels square, then shows
//                                 it again without activating it, as the system may at any time
//   win-probe trust CERT.pem      adds the certificate to the current user's Root store
//   win-probe layered MODE SECS   a plain Win32 corner dot, 22 x 22 at (W - 46, H - 94), drawn with
//                                 GDI: the key colour #010101 around a red disc. MODE "keyed" makes
//                                 it layered and colour-keyed once; "restyled" does the same, then
//                                 drops WS_EX_LAYERED before each repaint, as Qt's raster flush
//                                 does for a frameless window that it does not itself want layered.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstdlib>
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
  wchar_t text[1024] = L"";
  if (GetWindowTextW(hwnd, text, 1024) > 0) std::printf("%s\n", narrow(text).c_str());
  return TRUE;
}

struct TitleSearch {
  std::wstring title;
  int found = 0;
};

BOOL CALLBACK print_texts_if_titled(HWND hwnd, LPARAM data) {
  auto& search = *reinterpret_cast<TitleSearch*>(data);
  wchar_t title[256] = L"";
  GetWindowTextW(hwnd, title, 256);
  if (IsWindowVisible(hwnd) && search.title == title) {
    ++search.found;
    EnumChildWindows(hwnd, print_text, 0);
  }
  return TRUE;
}

int texts(const char* utf8_title) {
  TitleSearch search;
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8_title, -1, nullptr, 0);
  search.title.resize(size > 0 ? size - 1 : 0);
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, utf8_title, -1, search.title.data(), size);
  EnumWindows(print_texts_if_titled, reinterpret_cast<LPARAM>(&search));
  return search.found ? 0 : 1;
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

int trust(const char* pem_path) {
  std::ifstream in(pem_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();
  if (!in || pem.empty()) {
    std::fprintf(stderr, "cannot read %s\n", pem_path);
    return 1;
  }
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "%s is not a PEM certificate\n", pem_path);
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

int layered(const std::string& mode, int seconds) {
  if (mode != "keyed" && mode != "restyled") {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  restyle_on_paint = mode == "restyled";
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

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "windows" && argc == 2) {
    EnumWindows(print_window, 0);
    return 0;
  }
  if (command == "texts" && argc == 3) return texts(argv[2]);
  if (command == "reshow" && argc == 3) return reshow(std::atoi(argv[2]));
  if (command == "trust" && argc == 3) return trust(argv[2]);
  if (command == "layered" && argc == 4) return layered(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: win-probe windows | texts TITLE | reshow SIZE | trust CERT.pem | layered keyed|restyled SECONDS\n");
  return 2;
}
