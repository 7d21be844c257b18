/*
 * Reads the X id of SDL's managed window, and destroys a window over a separate X connection as an
 * outside program would.
 */
#include "x_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace rudazu_test {

unsigned long managed_window() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWMInfo(&info) == 1 ? info.info.x11.wmwindow : 0;
}

bool destroy_from_outside(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XDestroyWindow(d, window);
  // XSync blocks until the server has handled the destroy, so it has taken effect before the
  // connection closes.
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace rudazu_test
