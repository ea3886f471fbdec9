#pragma once

// ximagesrc reads a shared window through Xlib. Once the window is closed its
// next requests fail (the window, its drawable, its damage object), and
// Xlib's default error handler ends the process; the client notices the
// closed window itself. From the first call on, Xlib errors are ignored (the
// toolkit's own X connection does not go through Xlib's handler).
void ignoreX11WindowErrors();
