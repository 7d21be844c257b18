#include "rudazu/outside_close.h"

#include <SDL_syswm.h>

#include <atomic>

#include "rudazu/window.h"

namespace rudazu {

namespace {

using X_error_handler = int (*)(Display*, XErrorEvent*);

// Set by the error handler, which Xlib calls from whichever call read the error.
std::atomic<bool> window_lost{false};
X_error_handler previous_handler = nullptr;
// SDL's drawing window and the managed window that holds it.
Window drawing_window = 0, managed_window = 0;

bool is_ours(XID id) { return id != 0 && (id == drawing_window || id == managed_window); }

int on_x_error(Display* display, XErrorEvent* e) {
  if (is_ours(e->resourceid)) {
    window_lost = true;
    return 0;
  }
  return previous_handler != nullptr ? previous_handler(display, e) : 0;
}

}  // namespace

void watch_for_outside_close() {
  window_lost = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWMInfo(&info) != 1 || info.subsystem != SDL_SYSWM_X11) return;
  drawing_window = info.info.x11.window;
  managed_window = info.info.x11.wmwindow;
  const X_error_handler before = XSetErrorHandler(on_x_error);
  if (before != on_x_error) previous_handler = before;
}

void on_window_manager_event(const SDL_Event& e) {
  if (e.type != SDL_SYSWMEVENT || e.syswm.msg == nullptr) return;
  const XEvent& x = e.syswm.msg->event.xevent;
  if (x.type == DestroyNotify && is_ours(x.xdestroywindow.window)) window_lost = true;
}

void check_window() {
  if (!window_lost) return;
  // SDL's shutdown touches the dead window too; the handler above takes those errors.
  close(GL);
  drawing_window = managed_window = 0;
  throw Window_closed();
}

}  // namespace rudazu
