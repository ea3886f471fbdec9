/*
 * Installs a process-wide Xlib error handler, once, that drops the errors it is given.
 */
#include "media/screen/x11_error_guard.h"

#include <X11/Xlib.h>

#include <mutex>

namespace {

int ignoreError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

void ignoreX11WindowErrors()
{
    static std::once_flag installed;
    std::call_once(installed, [] { XSetErrorHandler(ignoreError); });
}
