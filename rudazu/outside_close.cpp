#include "rudazu/outside_close.h"

#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>

namespace rudazu {

namespace {

using x_error_handler = int (*)(Display*, XErrorEvent*);

x_error_handler previous_handler = nullptr;
// SDL's drawing window and the managed window that holds it.
Window drawing_window = 0, managed_window = 0;

bool is_ours(XID id) { return id != 0 && (id == drawing_window || id == managed_window); }

// exit, not an exception: this runs inside Xlib, called from the GL driver or SDL, neither
// of which could be unwound. exit removes the temporary directory on its way.
[[noreturn]] void closed_from_outside() {
  std::fflush(stdout);
  std::fputs("The window was closed from outside.\n", stderr);
  std::exit(1);
}

int on_x_error(Display* display, XErrorEvent* e) {
  if (is_ours(e->resourceid)) closed_from_outside();
  return previous_handler != nullptr ? previous_handler(display, e) : 0;
}

}  // namespace

void watch_for_outside_close() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;
  drawing_window = info.info.x11.window;
  managed_window = info.info.x11.wmwindow;
  const x_error_handler before = XSetErrorHandler(on_x_error);
  if (before != on_x_error) previous_handler = before;
}

void on_window_manager_event(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr) return;
  const XEvent& x = e.syswm.msg->event.xevent;
  if (x.type == DestroyNotify && is_ours(x.xdestroywindow.window)) closed_from_outside();
}

}  // namespace rudazu
