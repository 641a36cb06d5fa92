#include <windows.h>

#include "platform/notification_area.h"

namespace plumbline {

// Qt takes the notification area to be always there. It lives in the taskbar's window, which
// goes while Explorer restarts; the new one announces itself with TaskbarCreated, on which Qt
// adds the icon again.
bool notification_area_present() { return FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

}  // namespace plumbline
