/*
 * Runs the window's frame loop: each pass counts the frame for a once-a-second fps report, clears
 * the buffers and draws the whole sheet, swaps buffers, sleeps out the rest of the frame length,
 * then handles at most one queued event. A sheet without animation waits for an event between
 * frames, unless a pause advance is pending. A left-button drag rotates the 3D view and the wheel
 * zooms it; key presses go to handle_key, whose answer may end the loop. interrupt and post_key
 * reach a running loop through the render settings and SDL's event queue.
 */
#include "rudazu/event_loop.h"

#include <GL/gl.h>

#include <cstdio>
#include <ctime>

#include "rudazu/draw.h"
#include "rudazu/keys.h"
#include "rudazu/outside_close.h"
#include "rudazu/renderinit.h"
#include "rudazu/signals.h"
#include "rudazu/window.h"

namespace rudazu {

namespace {

// Frame statistics.
std::time_t load_time = 0;
// Whole seconds since load_time at the last report, and the frames drawn since that report.
long last_second = 0;
int frame_counter = 0;

// Set by rebuild_display_lists and cleared once a frame has been drawn.
bool display_lists_stale = false;

// Motion and button-up events are let through only while a left drag is under way, so idle mouse
// movement neither fills the queue nor wakes the static loop's wait.
void set_motion_events(bool on) {
  SDL_EventState(SDL_MOUSEMOTION, on ? SDL_ENABLE : SDL_IGNORE);
  SDL_EventState(SDL_MOUSEBUTTONUP, on ? SDL_ENABLE : SDL_IGNORE);
}

void on_button_down(const SDL_MouseButtonEvent& b) {
  switch (b.button) {
    case SDL_BUTTON_LEFT:
      set_motion_events(true);
      render().mouse_x = b.x;
      // SDL counts y down from the top; the stored y counts up from the bottom, as on_motion's
      // does.
      render().mouse_y = geometry().height - b.y;
      break;
    case SDL_BUTTON_WHEELUP:
      // Each wheel step zooms by two of the keyboard's 3D zoom steps: 1.01 squared is 1.0201 up,
      // 0.99 squared is 0.9801 down.
      zoom_view3(1.01 * 1.01);
      break;
    case SDL_BUTTON_WHEELDOWN:
      zoom_view3(0.99 * 0.99);
      break;
    default:
      break;
  }
}

void on_motion(SDL_MouseMotionEvent m) {
  // Only the latest position matters: drop the motions queued behind this one.
  SDL_Event later;
  while (SDL_PeepEvents(&later, 1, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0) m = later.motion;
  // Rotates only while the left button alone is held; any other state means the drag is over, so
  // motion reporting is switched off.
  if (m.state == SDL_BUTTON(SDL_BUTTON_LEFT)) {
    const int y = geometry().height - m.y;
    // With a scale of 1, dragging 50 pixels upward turns the view by 0.5 radian about the x axis.
    const double k = 0.01 / get_gl_scale();
    rotate_view3(k * (y - render().mouse_y), k * (m.x - render().mouse_x));
    render().mouse_x = m.x;
    render().mouse_y = y;
  } else {
    set_motion_events(false);
  }
}

void on_resize(int w, int h) {
  resize_window(w, h);
  // Sets the mode from window_width and window_height, the size resize_window settled on, rather
  // than from the raw request.
  SDL_SetVideoMode(window_width(), window_height(), 0, video_flags);
  forget_textures();
  // SDL may have made its drawing window anew.
  watch_for_outside_close();
  gl_resize();
}

// Returns true when the event ends the loop.
bool handle_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
      return handle_key(e.key.keysym);
    case SDL_MOUSEBUTTONDOWN:
      on_button_down(e.button);
      return false;
    case SDL_MOUSEMOTION:
      on_motion(e.motion);
      return false;
    case SDL_MOUSEBUTTONUP:
      set_motion_events(false);
      return false;
    case SDL_VIDEORESIZE:
      on_resize(e.resize.w, e.resize.h);
      return false;
    case SDL_SYSWMEVENT:
      on_window_manager_event(e);
      return false;
    default:
      return false;
  }
}

// If load_frame_clock was never called, the first frame starts the clock. The frame that crosses
// into a new second is counted in the number printed, then the count restarts.
void count_frame() {
  ++frame_counter;
  if (load_time == 0) load_time = std::time(nullptr);
  const long second = static_cast<long>(std::time(nullptr) - load_time);
  if (second != last_second) {
    std::printf("%d fps\n\n", frame_counter);
    std::fflush(stdout);
    frame_counter = 0;
    last_second = second;
  }
}

// The frame starts in blue with no view, so the first object of the sheet sets the view from its
// maxview; frame_start lets the loop measure how long drawing took.
void draw_frame(const plot_object& s) {
  render_settings& r = render();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  select_color(blue);
  r.object_counter = 0;
  r.frame_start = engine_time();
  draw(GL, s, std::nullopt);
  r.refresh_flag = false;
  display_lists_stale = false;
}

// SDL_WaitEvent polls every 10 ms as well; this one also wakes for a signal's request,
// whose handler cannot queue an event.
void wait_for_event() {
  for (;;) {
    // A suspend request becomes a Ctrl-Z press, which handle_key answers by ending the loop.
    if (take_suspend_request()) post_key(SDLK_z, KMOD_LCTRL);
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 1, SDL_PEEKEVENT, SDL_ALLEVENTS) != 0) return;
    SDL_Delay(10);
  }
}

void sdl_mainloop(const plot_object& s, bool is_static) {
  render_settings& r = render();
  for (;;) {
    count_frame();
    draw_frame(s);
    SDL_GL_SwapBuffers();
    const int d = engine_time() - r.frame_start;
    std::fflush(stdout);
    // Sleeps the rest of the frame length, or 10 ms once drawing took the whole frame or longer:
    // with a length of 40 and a draw of 15, it sleeps 25.
    SDL_Delay(static_cast<Uint32>(d < r.frame_length ? r.frame_length - d : 10));
    if (take_suspend_request()) post_key(SDLK_z, KMOD_LCTRL);
    pause_state_t& p = r.pause_state;
    if (is_static && !(p.advance != 0 && !p.frozen)) wait_for_event();
    // A freeze holds for one pass only; an advance is spent after one unfrozen pass.
    if (p.frozen)
      p.frozen = false;
    else
      p.advance = 0;
    SDL_Event e;
    bool end = false;
    if (SDL_PollEvent(&e) != 0) end = handle_event(e);
    // interrupt_flag, set by interrupt, ends the loop after this frame even when no event ends it.
    if (end || r.interrupt_flag) break;
  }
}

}  // namespace

void load_frame_clock() {
  load_time = std::time(nullptr);
  last_second = 0;
  frame_counter = 0;
}

void window_routine(plot_device dev, const plot_object& s, bool fscreen) {
  render_settings& r = render();
  pause_init();
  gl_init(true);
  const bool anim = has_anim(s);
  // Smooth lines at their best quality only for still sheets; animations get the fast hint.
  if (!anim) {
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  } else {
    glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
  }
  r.key_pressed = false;
  r.pause_state.advance = 0;
  r.interrupt_flag = false;
  (void)dev;
  // Toggles only when the requested mode differs from the current one.
  if (fscreen != r.fullscreen) toggle_fullscreen();
  reset_time();
  // One blank frame is shown before the loop draws the first real one.
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapBuffers();
  sdl_mainloop(s, !anim);
}

void interrupt() {
  render().interrupt_flag = true;
  // The posted 'a' wakes a static loop's wait; 'a' has no binding, so handle_key only sets
  // key_pressed for it.
  if (render().sdl_initialized) post_key(SDLK_a, KMOD_NONE);
}

void post_key(SDLKey sym, SDLMod mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void rebuild_display_lists() { display_lists_stale = true; }

}  // namespace rudazu
