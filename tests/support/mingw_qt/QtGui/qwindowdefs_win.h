// Looked up after the host's Qt headers by the MinGW syntax check of the Windows units. Qt from
// 6.5 on installs this header only in its Windows builds, yet its qwindowdefs.h includes it when
// compiling for Windows; where the host's Qt has its own copy, that one is found first. Like
// Qt's, it declares the Windows handles the way <windows.h> does with STRICT, and no more.
#ifndef QWINDOWDEFS_WIN_H
#define QWINDOWDEFS_WIN_H

#include <QtGui/qtguiglobal.h>

#if !defined(STRICT) && !defined(NO_STRICT)
#define STRICT
#endif
#define Q_DECLARE_HANDLE(name) struct name##__; typedef struct name##__ *name

Q_DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;
Q_DECLARE_HANDLE(HDC);
Q_DECLARE_HANDLE(HWND);
Q_DECLARE_HANDLE(HFONT);
Q_DECLARE_HANDLE(HPEN);
Q_DECLARE_HANDLE(HBRUSH);
Q_DECLARE_HANDLE(HBITMAP);
Q_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;
Q_DECLARE_HANDLE(HPALETTE);
Q_DECLARE_HANDLE(HRGN);
Q_DECLARE_HANDLE(HMONITOR);
Q_DECLARE_HANDLE(HGLRC);
#ifndef _HRESULT_DEFINED
typedef long HRESULT;
#endif
typedef struct tagMSG MSG;

#endif
