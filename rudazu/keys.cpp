/*
 * Maps key presses to viewer actions through a table searched in order, and keeps the 3D view as a
 * rotation quaternion and a zoom factor in the render settings. handle_key runs the first binding
 * whose key and modifiers match and tells the loop whether to end; a key with no binding and no
 * held modifier only sets key_pressed. The 2D keys change the GL modelview matrix directly, and
 * Ctrl-Tab and Tab return the 3D and 2D views to their start. rotate_view3 and zoom_view3 are also
 * called by the mouse handling in the event loop.
 */
#include "rudazu/keys.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "rudazu/devices.h"
#include "rudazu/event_loop.h"
#include "rudazu/settings.h"
#include "rudazu/window.h"

namespace rudazu {

namespace {

// Toggled by Ctrl-L; each toggle asks for the 3D display lists to be rebuilt.
bool lighting = false;

// The quaternion (1, 0, 0, 0) is no rotation, and zoom 1 is no zoom.
void reset_view3() {
  double* q = render().view3_rotation;
  q[0] = 1;
  q[1] = q[2] = q[3] = 0;
  render().view3_zoom = 1.0;
}

void scale_modelview(double f) {
  glMatrixMode(GL_MODELVIEW);
  glScaled(f, f, f);
}

void rotate_modelview(double deg, double x, double y, double z) {
  glMatrixMode(GL_MODELVIEW);
  glRotated(deg, x, y, z);
}

void restore_modelview() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  // Pop then push returns the modelview to the matrix below the top and saves a copy of it again
  // for the next reset.
  glPushMatrix();
  reset_time();
}

void toggle_lighting() {
  lighting = !lighting;
  rebuild_display_lists();
  std::printf("Light = %s\n", lighting ? "true" : "false");
}

void close_window() { close(render().window_device); }

void print_help() { std::puts(help_text()); }

// Any matches whatever modifiers are held.
enum class mods_t { Any, Ctrl, Shift, CtrlShift };

struct key_binding {
  SDLKey key;
  mods_t mods;
  // When true, handle_key returns true and the loop ends after the action.
  bool ends_loop;
  void (*action)();
};

// First matching line wins, so the more specific modifiers come first.
const key_binding key_table[] = {
    {SDLK_q, mods_t::Any, true, close_window},
    {SDLK_ESCAPE, mods_t::Any, true, close_window},
    {SDLK_h, mods_t::Any, false, print_help},
    {SDLK_QUESTION, mods_t::Any, false, print_help},
    {SDLK_SLASH, mods_t::Shift, false, print_help},
    {SDLK_UP, mods_t::Ctrl, false, [] { rotate_view3(-0.02, 0); }},
    {SDLK_UP, mods_t::Any, false, [] { rotate_modelview(-1, 1, 0, 0); }},
    {SDLK_DOWN, mods_t::Ctrl, false, [] { rotate_view3(0.02, 0); }},
    {SDLK_DOWN, mods_t::Any, false, [] { rotate_modelview(1, 1, 0, 0); }},
    {SDLK_RIGHT, mods_t::Ctrl, false, [] { rotate_view3(0, 0.02); }},
    {SDLK_RIGHT, mods_t::Any, false, [] { rotate_modelview(-1, 0, 0, 1); }},
    {SDLK_LEFT, mods_t::Ctrl, false, [] { rotate_view3(0, -0.02); }},
    {SDLK_LEFT, mods_t::Any, false, [] { rotate_modelview(1, 0, 0, 1); }},
    {SDLK_EQUALS, mods_t::CtrlShift, false, [] { zoom_view3(1.01); }},
    {SDLK_EQUALS, mods_t::Ctrl, false, [] { zoom_view3(0.99); }},
    {SDLK_EQUALS, mods_t::Shift, false, [] { scale_modelview(1.1); }},
    {SDLK_EQUALS, mods_t::Any, false, [] { scale_modelview(0.91); }},
    {SDLK_PLUS, mods_t::Any, false, [] { scale_modelview(1.1); }},
    {SDLK_KP_PLUS, mods_t::Any, false, [] { scale_modelview(1.1); }},
    {SDLK_TAB, mods_t::Ctrl, false, reset_view3},
    {SDLK_TAB, mods_t::Any, false, restore_modelview},
    {SDLK_f, mods_t::Any, false, toggle_fullscreen},
    {SDLK_p, mods_t::Any, false, [] { render().pause_state.advance -= 1; }},
    {SDLK_l, mods_t::Ctrl, false, toggle_lighting},
    {SDLK_s, mods_t::Ctrl, false, [] { sdl_screenshot("rudazu.bmp"); }},
    {SDLK_z, mods_t::Ctrl, true, [] { std::puts("Suspended"); }},
};

// Ctrl also matches when Shift is held, and either side's key counts. So Ctrl+Shift+'=' stops at
// the CtrlShift line and zooms by 1.01, while Shift+'=' passes the CtrlShift and Ctrl lines and
// scales by 1.1.
bool mods_match(mods_t m, SDLMod held) {
  const bool ctrl = (held & KMOD_CTRL) != 0, shift = (held & KMOD_SHIFT) != 0;
  switch (m) {
    case mods_t::Any:
      return true;
    case mods_t::Ctrl:
      return ctrl;
    case mods_t::Shift:
      return shift;
    case mods_t::CtrlShift:
      return ctrl && shift;
  }
  // Reached only for a value outside the enumeration.
  return false;
}

}  // namespace

bool handle_key(const SDL_keysym& k) {
  for (const key_binding& b : key_table) {
    if (b.key == k.sym && mods_match(b.mods, k.mod)) {
      b.action();
      // Stops at the first match, so at most one action runs per key.
      return b.ends_loop;
    }
  }
  // Lock keys are not held modifiers.
  if ((k.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_META | KMOD_MODE)) == 0)
    render().key_pressed = true;
  // No binding ends the loop here.
  return false;
}

void rotate_view3(double ax, double ay) {
  // Compose the current rotation with small rotations about the x and y axes.
  double* q = render().view3_rotation;
  // Hamilton product: out is a times b.
  auto mul = [](const double* a, const double* b, double* out) {
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
  };
  // Quaternions use the half angle, so ax = 0.02 gives (cos 0.01, sin 0.01, 0, 0), a turn of 0.02
  // radian about the x axis.
  const double rx[4] = {std::cos(ax / 2), std::sin(ax / 2), 0, 0};
  const double ry[4] = {std::cos(ay / 2), 0, std::sin(ay / 2), 0};
  double t[4], u[4];
  // The x rotation is applied after the current rotation and the y rotation after both: q becomes
  // ry times rx times q.
  mul(rx, q, t);
  mul(ry, t, u);
  for (int i = 0; i < 4; ++i) q[i] = u[i];
}

// Factors multiply: two steps of 1.01 leave the zoom at 1.0201 times its value.
void zoom_view3(double f) { render().view3_zoom *= f; }

const char* help_text() {
  return "\n"
         "---------------:-------Rudazu help---------\n"
         "'h' or '?'     : this help message.\n"
         "\n"
         "'q' or ESC     : quit\n"
         "\n"
         "arrows         : rotate the 2D scene\n"
         "'='            : 2D zoom out\n"
         "SHIFT '='      : 2D zoom in\n"
         "TAB:           : reset 2D position\n"
         "\n"
         "CTRL arrows:   : rotate the 3D scene\n"
         "CTRL       '=' : 3D zoom out\n"
         "CTRL SHIFT '=' : 3D zoom in\n"
         "CTRL TAB       : reset 3D position\n"
         "CTRL 'l'       : toggle 3D lighting\n"
         "\n"
         "'f'            : toggle fullscreen (may change screen resolution)\n"
         "CTRL 's'       : save screenshot (default file = \"rudazu.bmp\")\n"
         "\n"
         "CTRL 'z'       : suspend (for debugging)\n"
         "---------------:---------------------------\n";
}

}  // namespace rudazu
