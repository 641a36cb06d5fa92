/* A small Windows helper for the installer tests under Wine.
 *   win_probe load NAME...         loads each DLL from System32 alone, the way the installer
 *                                  checks; prints "NAME loads" or "NAME missing"; the exit
 *                                  status is the number missing
 *   win_probe texts TITLE SECONDS  waits for a visible top-level window of that title and
 *                                  prints the texts of its visible child windows (UTF-8), one
 *                                  a line; status 1 when none appears in time
 *   win_probe press TITLE ID       clicks the button ID of that window (IDYES 6, IDNO 7,
 *                                  IDOK 1, IDCANCEL 2)
 *   win_probe record FILE ARG      writes ARG to FILE: a stand-in for the browser */
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void put_utf8(const wchar_t *text) {
  char buffer[8192];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  if (n > 0) fputs(buffer, stdout);
}

struct search {
  const wchar_t *title;
  HWND found;
};

static BOOL CALLBACK match_title(HWND window, LPARAM param) {
  struct search *s = (struct search *)param;
  wchar_t title[256];
  if (IsWindowVisible(window) && GetWindowTextW(window, title, 256) && wcscmp(title, s->title) == 0) {
    s->found = window;
    return FALSE;
  }
  return TRUE;
}

static HWND find_window(const wchar_t *title, int seconds) {
  for (int i = 0; i <= seconds * 10; ++i) {
    struct search s = {title, NULL};
    EnumWindows(match_title, (LPARAM)&s);
    if (s.found) return s.found;
    Sleep(100);
  }
  return NULL;
}

static BOOL CALLBACK print_child(HWND child, LPARAM param) {
  (void)param;
  wchar_t text[4096];
  if (IsWindowVisible(child) && GetWindowTextW(child, text, 4096) > 0) {
    put_utf8(text);
    putchar('\n');
  }
  return TRUE;
}

int wmain(int argc, wchar_t **argv) {
  if (argc >= 3 && wcscmp(argv[1], L"load") == 0) {
    int missing = 0;
    for (int i = 2; i < argc; ++i) {
      HMODULE module = LoadLibraryExW(argv[i], NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
      put_utf8(argv[i]);
      puts(module ? " loads" : " missing");
      if (module) FreeLibrary(module); else ++missing;
    }
    return missing;
  }
  if (argc == 4 && wcscmp(argv[1], L"texts") == 0) {
    HWND window = find_window(argv[2], _wtoi(argv[3]));
    if (!window) return 1;
    Sleep(300);  /* the controls are filled in after the window shows */
    EnumChildWindows(window, print_child, 0);
    return 0;
  }
  if (argc == 4 && wcscmp(argv[1], L"press") == 0) {
    HWND window = find_window(argv[2], 5);
    HWND button = window ? GetDlgItem(window, _wtoi(argv[3])) : NULL;
    if (!button) return 1;
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(_wtoi(argv[3]), BN_CLICKED), (LPARAM)button);
    return 0;
  }
  if (argc == 4 && wcscmp(argv[1], L"record") == 0) {
    FILE *out = _wfopen(argv[2], L"w");
    if (!out) return 1;
    char buffer[4096];
    WideCharToMultiByte(CP_UTF8, 0, argv[3], -1, buffer, sizeof buffer, NULL, NULL);
    fprintf(out, "%s\n", buffer);
    return fclose(out) != 0;
  }
  fputs("usage: win_probe load NAME... | texts TITLE SECONDS | press TITLE ID | record FILE ARG\n", stderr);
  return 2;
}
