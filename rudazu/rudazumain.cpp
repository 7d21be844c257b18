#include "rudazu/rudazumain.h"

#include <signal.h>
#include <unistd.h>

#include <GL/gl.h>
#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdio>
#include <ctime>

#include "rudazu/file_device.h"
#include "rudazu/renderinit.h"
#include "rudazu/sysinit.h"

namespace rudazu {

namespace {

constexpr Uint32 video_flags = SDL_DOUBLEBUF | SDL_OPENGL | SDL_RESIZABLE;
constexpr const char* window_caption = "Rudazu - SDL Window";

// Mirror of render().sdl_initialized that the signal handler may read.
volatile sig_atomic_t window_open = 0;

// Frame statistics.
std::time_t load_time = 0;
long last_second = 0;
int frame_counter = 0;

bool lighting = false;
bool rebuild_display_lists = false;
// The model-view matrix that Tab restores has been saved for the open window.
bool modelview_saved = false;

struct Sdl_video_error : std::runtime_error {
  explicit Sdl_video_error(const std::string& what) : std::runtime_error(what) {}
};

void set_window_open(bool open) {
  render().sdl_initialized = open;
  window_open = open ? 1 : 0;
}

int window_width() {
  const Geometry& g = geometry();
  return g.width + g.left_margin + g.right_margin;
}

int window_height() {
  const Geometry& g = geometry();
  return g.height + g.top_margin + g.bottom_margin;
}

void select_color(const color_t& c) {
  glColor4d(c.r, c.g, c.b, 1.0);
  render().current_color = c;
}

// ---- window opening ------------------------------------------------------------

void open_sequence(bool show) {
  // OpenGL windows need X11: without this, SDL would fall back to drawing on the
  // terminal and fail there, after scribbling over it.
  ::setenv("SDL_VIDEODRIVER", "x11", 0);
  // SDL turns SIGTERM into a quit request, which this loop never reads: the process
  // could then not be terminated while a window is open. Keep the previous disposition.
  struct sigaction term {};
  sigaction(SIGTERM, nullptr, &term);
  const int rc = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
  sigaction(SIGTERM, &term, nullptr);
  if (rc != 0) throw Sdl_video_error(SDL_GetError());
  SDL_Surface* screen = SDL_SetVideoMode(window_width(), window_height(), 0, video_flags);
  if (screen == nullptr) throw Sdl_video_error(SDL_GetError());
  SDL_UnlockSurface(screen);
  SDL_WM_SetCaption(window_caption, "");
  if (!show) SDL_WM_IconifyWindow();
  if (TTF_WasInit() == 0 && TTF_Init() != 0)
    throw std::runtime_error(std::string("Cannot initialise SDL_ttf: ") + TTF_GetError());
  SDL_Delay(50);
}

void pause_one_second() {
  std::fflush(stdout);
  ::sleep(1);
}

void set_motion_events(bool on) {
  SDL_EventState(SDL_MOUSEMOTION, on ? SDL_ENABLE : SDL_IGNORE);
  SDL_EventState(SDL_MOUSEBUTTONUP, on ? SDL_ENABLE : SDL_IGNORE);
}

// ---- three-dimensional view (kept for the keys; nothing draws in 3D yet) --------

void rotate_view3(double ax, double ay) {
  // Compose the current rotation with small rotations about the x and y axes.
  double* q = render().view3_rotation;
  auto mul = [](const double* a, const double* b, double* out) {
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1];
    out[3] = a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0];
  };
  const double rx[4] = {std::cos(ax / 2), std::sin(ax / 2), 0, 0};
  const double ry[4] = {std::cos(ay / 2), 0, std::sin(ay / 2), 0};
  double t[4], u[4];
  mul(rx, q, t);
  mul(ry, t, u);
  for (int i = 0; i < 4; ++i) q[i] = u[i];
}

void zoom_view3(double f) { render().view3_zoom *= f; }

void reset_view3() {
  double* q = render().view3_rotation;
  q[0] = 1;
  q[1] = q[2] = q[3] = 0;
  render().view3_zoom = 1.0;
}

// ---- keys ------------------------------------------------------------------------

enum class Mods { Any, Ctrl, Shift, CtrlShift };

struct Key_binding {
  SDLKey key;
  Mods mods;
  bool ends_loop;
  void (*action)();
};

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
  glPushMatrix();
  reset_time();
}

void toggle_lighting() {
  lighting = !lighting;
  rebuild_display_lists = true;
  std::printf("Light = %s\n", lighting ? "true" : "false");
}

void close_window() { close(render().window_device); }

// First matching line wins, so the more specific modifiers come first.
const Key_binding key_table[] = {
    {SDLK_q, Mods::Any, true, close_window},
    {SDLK_ESCAPE, Mods::Any, true, close_window},
    {SDLK_h, Mods::Any, false, [] { std::puts(help_text()); }},
    {SDLK_QUESTION, Mods::Any, false, [] { std::puts(help_text()); }},
    {SDLK_SLASH, Mods::Shift, false, [] { std::puts(help_text()); }},
    {SDLK_UP, Mods::Ctrl, false, [] { rotate_view3(-0.02, 0); }},
    {SDLK_UP, Mods::Any, false, [] { rotate_modelview(-1, 1, 0, 0); }},
    {SDLK_DOWN, Mods::Ctrl, false, [] { rotate_view3(0.02, 0); }},
    {SDLK_DOWN, Mods::Any, false, [] { rotate_modelview(1, 1, 0, 0); }},
    {SDLK_RIGHT, Mods::Ctrl, false, [] { rotate_view3(0, 0.02); }},
    {SDLK_RIGHT, Mods::Any, false, [] { rotate_modelview(-1, 0, 0, 1); }},
    {SDLK_LEFT, Mods::Ctrl, false, [] { rotate_view3(0, -0.02); }},
    {SDLK_LEFT, Mods::Any, false, [] { rotate_modelview(1, 0, 0, 1); }},
    {SDLK_EQUALS, Mods::CtrlShift, false, [] { zoom_view3(1.01); }},
    {SDLK_EQUALS, Mods::Ctrl, false, [] { zoom_view3(0.99); }},
    {SDLK_EQUALS, Mods::Shift, false, [] { scale_modelview(1.1); }},
    {SDLK_EQUALS, Mods::Any, false, [] { scale_modelview(0.91); }},
    {SDLK_PLUS, Mods::Any, false, [] { scale_modelview(1.1); }},
    {SDLK_KP_PLUS, Mods::Any, false, [] { scale_modelview(1.1); }},
    {SDLK_TAB, Mods::Ctrl, false, reset_view3},
    {SDLK_TAB, Mods::Any, false, restore_modelview},
    {SDLK_f, Mods::Any, false, toggle_fullscreen},
    {SDLK_p, Mods::Any, false, [] { render().pause_state.advance -= 1; }},
    {SDLK_l, Mods::Ctrl, false, toggle_lighting},
    {SDLK_s, Mods::Ctrl, false, [] { sdl_screenshot("rudazu.bmp"); }},
    {SDLK_z, Mods::Ctrl, true, [] { std::puts("Suspended"); }},
};

bool mods_match(Mods m, SDLMod held) {
  const bool ctrl = (held & KMOD_CTRL) != 0, shift = (held & KMOD_SHIFT) != 0;
  switch (m) {
    case Mods::Any: return true;
    case Mods::Ctrl: return ctrl;
    case Mods::Shift: return shift;
    case Mods::CtrlShift: return ctrl && shift;
  }
  return false;
}

// Returns true when the key ends the loop.
bool handle_key(const SDL_keysym& k) {
  for (const Key_binding& b : key_table) {
    if (b.key == k.sym && mods_match(b.mods, k.mod)) {
      b.action();
      return b.ends_loop;
    }
  }
  // Lock keys are not held modifiers.
  if ((k.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_META | KMOD_MODE)) == 0)
    render().key_pressed = true;
  return false;
}

// ---- other events ------------------------------------------------------------------

void on_button_down(const SDL_MouseButtonEvent& b) {
  switch (b.button) {
    case SDL_BUTTON_LEFT:
      set_motion_events(true);
      render().mouse_x = b.x;
      render().mouse_y = geometry().height - b.y;
      break;
    case SDL_BUTTON_WHEELUP: zoom_view3(1.01 * 1.01); break;
    case SDL_BUTTON_WHEELDOWN: zoom_view3(0.99 * 0.99); break;
    default: break;
  }
}

void on_motion(SDL_MouseMotionEvent m) {
  // Only the latest position matters: drop the motions queued behind this one.
  SDL_Event later;
  while (SDL_PeepEvents(&later, 1, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0) m = later.motion;
  if (m.state == SDL_BUTTON(SDL_BUTTON_LEFT)) {
    const int y = geometry().height - m.y;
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
  SDL_SetVideoMode(window_width(), window_height(), 0, video_flags);
  gl_resize();
}

// Returns true when the event ends the loop.
bool handle_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN: return handle_key(e.key.keysym);
    case SDL_MOUSEBUTTONDOWN: on_button_down(e.button); return false;
    case SDL_MOUSEMOTION: on_motion(e.motion); return false;
    case SDL_MOUSEBUTTONUP: set_motion_events(false); return false;
    case SDL_VIDEORESIZE: on_resize(e.resize.w, e.resize.h); return false;
    default: return false;
  }
}

// ---- the loop --------------------------------------------------------------------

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

void draw_frame(const plot_object& s) {
  RenderSettings& r = render();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  select_color(blue);
  r.object_counter = 0;
  r.frame_start = engine_time();
  draw(GL, s, std::nullopt);
  r.refresh_flag = false;
  rebuild_display_lists = false;
}

void sdl_mainloop(const plot_object& s, bool is_static) {
  RenderSettings& r = render();
  for (;;) {
    count_frame();
    draw_frame(s);
    SDL_GL_SwapBuffers();
    const int d = engine_time() - r.frame_start;
    std::fflush(stdout);
    SDL_Delay(static_cast<Uint32>(d < r.frame_length ? r.frame_length - d : 10));
    PauseState& p = r.pause_state;
    if (is_static && !(p.advance != 0 && !p.frozen)) SDL_WaitEvent(nullptr);
    if (p.frozen)
      p.frozen = false;
    else
      p.advance = 0;
    SDL_Event e;
    bool end = false;
    if (SDL_PollEvent(&e) != 0) end = handle_event(e);
    if (end || r.interrupt_flag) break;
  }
}

void window_routine(plot_device dev, const plot_object& s, bool fscreen) {
  RenderSettings& r = render();
  pause_init();
  gl_init(true);
  const bool anim = has_anim(s);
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
  if (fscreen != r.fullscreen) toggle_fullscreen();
  reset_time();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SDL_GL_SwapBuffers();
  sdl_mainloop(s, !anim);
}

// ---- signals -------------------------------------------------------------------------

void push_key(SDLKey sym, SDLMod mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void write_err(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  while (n > 0) {
    ssize_t k = ::write(2, s, n);
    if (k <= 0) return;
    s += k;
    n -= static_cast<size_t>(k);
  }
}

// Runs in signal context: only write(2), SDL_PushEvent (which takes SDL's own
// recursive queue lock) and, for SIGINT, rmdir(2) and _exit(2). Standard output is
// not flushed on SIGINT: stdio is not safe here, so buffered text may be lost.
extern "C" void on_signal(int sig) {
  const int code = sig == SIGINT ? -6 : -12;
  char msg[] = "\nInterruption:-00\n\n";
  // code is -6 or -12
  int a = -code;
  char* p = msg + 15;
  if (a >= 10) {
    *p++ = static_cast<char>('0' + a / 10);
  }
  *p++ = static_cast<char>('0' + a % 10);
  *p++ = '\n';
  *p++ = '\n';
  *p = '\0';
  write_err(msg);
  if (window_open) {
    push_key(SDLK_z, KMOD_LCTRL);
  } else {
    write_err("Nothing\n");
  }
  if (sig == SIGINT) {
    remove_tmp_dir_from_signal();
    ::_exit(0);
  }
}

}  // namespace

// ---- public --------------------------------------------------------------------------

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

int engine_time() { return static_cast<int>(SDL_GetTicks()) - render().time_origin; }

int elapsed() { return engine_time() - render().time_offset; }

void reset_time(int t0) { render().time_offset = engine_time() - t0; }

void sdl_init(bool show) {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
    std::puts("Using existing SDL context.");
    return;
  }
  std::puts("Raising up SDL...");
  try {
    open_sequence(show);
  } catch (const Sdl_video_error&) {
    std::puts("Hum... let's try to close the window first and disable multisampling.");
    SDL_Quit();
    render().multisample = false;
    pause_one_second();
    try {
      open_sequence(show);
    } catch (const Sdl_video_error&) {
      std::puts("Hum... let's try to again.");
      SDL_Quit();
      pause_one_second();
      try {
        open_sequence(show);
      } catch (const Sdl_video_error& e) {
        // Leave SDL shut so that the next display tries afresh instead of reusing a
        // half-open context.
        SDL_Quit();
        throw Window_error(std::string("Cannot open the SDL window: ") + e.what());
      }
    }
  }
  for (int t = 0; t < SDL_NUMEVENTS; ++t) {
    const bool keep = t == SDL_ACTIVEEVENT || t == SDL_KEYDOWN || t == SDL_MOUSEBUTTONDOWN ||
                      t == SDL_SYSWMEVENT || t == SDL_VIDEORESIZE || t == SDL_VIDEOEXPOSE;
    SDL_EventState(static_cast<Uint8>(t), keep ? SDL_ENABLE : SDL_IGNORE);
  }
  SDL_EnableKeyRepeat(SDL_DEFAULT_REPEAT_DELAY, SDL_DEFAULT_REPEAT_INTERVAL);
  set_window_open(true);
  std::puts("sdl_init OK");
}

void gl_resize() {
  const Geometry& g = geometry();
  glViewport(0, 0, window_width(), window_height());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-g.left_margin / g.fwidth, 1 + g.right_margin / g.fwidth,
          -g.bottom_margin / g.fheight, 1 + g.top_margin / g.fheight, -2, 2);
  glMatrixMode(GL_MODELVIEW);
}

void gl_init(bool show) {
  RenderSettings& r = render();
  switch (r.window_backend) {
    case SDL: sdl_init(show); break;
    case GLUT: throw Not_compiled("GLUT interface");
    case GTK: throw Not_implemented("gtk");
  }
  std::puts("GL inits...");
  glClearColor(static_cast<GLclampf>(r.background.r), static_cast<GLclampf>(r.background.g),
               static_cast<GLclampf>(r.background.b), 1.0f);
  glClear(GL_DEPTH_BUFFER_BIT);
  glDisable(GL_POLYGON_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_FASTEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glLineWidth(static_cast<GLfloat>(r.gl_scale));
  glPointSize(static_cast<GLfloat>(r.gl_scale));
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.0f, 1.0f);
  gl_resize();
  // Saved once per window: a reused window keeps its saved matrix for Tab instead of
  // growing the matrix stack at every display.
  if (!modelview_saved) {
    glPushMatrix();
    modelview_saved = true;
  }
  glFlush();
  std::puts("gl_init OK");
}

void toggle_fullscreen() {
  SDL_Surface* screen = SDL_GetVideoSurface();
  if (screen != nullptr && SDL_WM_ToggleFullScreen(screen) != 0)
    render().fullscreen = !render().fullscreen;
}

void object_plot(plot_device dev, const plot_object& o, const std::optional<view_t>& v,
                 bool counting) {
  RenderSettings& r = render();
  if (counting) ++r.object_counter;
  if (dev != GL) throw Not_implemented("drawing on a device other than GL");
  const bbox_t bb = bounding_box(dev);
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Color>) {
          select_color(alt.color);
        } else if constexpr (std::is_same_v<T, Lines>) {
          for (const auto& line : alt.lines) {
            const auto pts = rescale_list(line, v, bb);
            glBegin(GL_LINE_STRIP);
            for (const point& p : pts) glVertex2d(p.x, p.y);
            glEnd();
          }
        } else if constexpr (std::is_same_v<T, Poly>) {
          const auto pts = rescale_list(alt.points, v, bb);
          glBegin(GL_POLYGON);
          for (const point& p : pts) glVertex2d(p.x, p.y);
          glEnd();
          glBegin(GL_LINE_LOOP);
          for (const point& p : pts) glVertex2d(p.x, p.y);
          glEnd();
        } else if constexpr (std::is_same_v<T, Points>) {
          const auto pts = rescale_list(alt.points, v, bb);
          glBegin(GL_POINTS);
          for (const point& p : pts) glVertex2d(p.x, p.y);
          glEnd();
        } else if constexpr (std::is_same_v<T, Text>) {
          draw_text(*alt.text, v);
        } else if constexpr (std::is_same_v<T, Axis>) {
          if (!v) throw View_expected();
          axis_object& a = *alt.axis;
          const axis_drawing& d = axis_compute(a, *v);
          const auto pts = rescale_list(d.segments, v, bb);
          glBegin(GL_LINES);
          for (const point& p : pts) glVertex2d(p.x, p.y);
          glEnd();
          ++r.object_counter;
          // The labels cache their images, so draw the copies held by the axis.
          for (text_object& label : a.drawing->labels) draw_text(label, v);
        } else if constexpr (std::is_same_v<T, Adapt>) {
          adapt_cache& c = *alt.cache;
          if (!(c.view && v && *c.view == *v && c.object)) {
            c.object = std::make_shared<plot_object>(alt.function(v));
            c.view = v;
          }
          if (std::holds_alternative<Sheet>(c.object->v))
            draw(dev, *c.object, v);
          else
            object_plot(dev, *c.object, v, true);
        } else if constexpr (std::is_same_v<T, User>) {
          if (!v) throw View_expected();
          alt.function(*v, dev);
        } else if constexpr (std::is_same_v<T, Sheet>) {
          throw std::invalid_argument("object_plot cannot accept Sheet argument");
        } else {
          // View sets the view of its group and draws nothing; matrices, 3D objects,
          // pause, freeze and clear have no drawing of their own.
        }
      },
      o.v);
}

namespace {

void draw_sheet(plot_device dev, const std::vector<plot_object>& objects,
                std::optional<view_t> v) {
  for (const plot_object& o : objects) {
    if (render().pause_state.frozen) return;
    if (!v) {
      v = maxview(o);
      draw(dev, o, v);
    } else if (const View* w = std::get_if<View>(&o.v)) {
      v = *w->view;
    } else {
      draw(dev, o, v);
    }
  }
}

}  // namespace

void draw(plot_device dev, const plot_object& o, const std::optional<view_t>& v) {
  if (render().pause_state.frozen) return;
  if (const Sheet* s = std::get_if<Sheet>(&o.v)) {
    draw_sheet(dev, s->objects, v);
  } else if (v) {
    object_plot(dev, o, v, true);
  } else {
    object_plot(dev, o, maxview(o), true);
  }
}

namespace {

// The page device draws what the window would show, at the window's size.
void write_window_figure(const std::string& file, const std::vector<plot_object>& objects) {
  const Geometry& g = geometry();
  write_figure(file, objects,
               page{window_width(), window_height(), g.left_margin, g.right_margin, g.top_margin,
                    g.bottom_margin});
}

}  // namespace

void display(std::vector<plot_object> objects, std::optional<plot_device> dev, bool fullscreen,
             std::optional<std::string> output) {
  const plot_device d = dev.value_or(render().default_device);
  switch (d) {
    case GL: window_routine(GL, plot_object(Sheet{std::move(objects)}), fullscreen); return;
    case BMP: write_bmp(output.value_or("rudazu.bmp"), std::move(objects)); return;
    case PNG: write_window_figure(output.value_or("rudazu.png"), objects); return;
    case X11: throw Not_implemented("x11");
    case FIG: throw Not_implemented("fig");
    case XFIG: throw Not_implemented("xfig");
    case EPS: throw Not_implemented("eps");
    case PDF: write_window_figure(output.value_or("rudazu.pdf"), objects); return;
    case GV: throw Not_implemented("gv");
    case IMG: throw Not_implemented("img");
  }
}

void sdl_screenshot(const std::string& file) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  if (screen == nullptr) throw std::runtime_error("sdl_screenshot: no window is open");
  glFinish();
  const int t0 = engine_time();
  const int w = screen->w, h = screen->h;
  SurfaceHandle surf(
      SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xff0000, 0xff00, 0xff, 0));
  if (!surf) throw std::runtime_error(std::string("sdl_screenshot: ") + SDL_GetError());
  std::vector<unsigned char> buf(static_cast<size_t>(w) * h * 3);
  // Rows are packed tightly, whatever the width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, buf.data());
  if (SDL_MUSTLOCK(surf.get())) SDL_LockSurface(surf.get());
  auto* pixels = static_cast<Uint8*>(surf->pixels);
  for (int j = 0; j < h; ++j) {
    auto* row = reinterpret_cast<Uint32*>(pixels + static_cast<size_t>(h - 1 - j) * surf->pitch);
    const unsigned char* src = buf.data() + static_cast<size_t>(j) * w * 3;
    for (int i = 0; i < w; ++i)
      row[i] = (Uint32{src[3 * i]} << 16) | (Uint32{src[3 * i + 1]} << 8) | src[3 * i + 2];
  }
  if (SDL_MUSTLOCK(surf.get())) SDL_UnlockSurface(surf.get());
  std::printf("Screenshot surface created in %u ms\n", static_cast<unsigned>(engine_time() - t0));
  if (SDL_SaveBMP(surf.get(), file.c_str()) != 0)
    throw std::runtime_error("Cannot save screenshot to " + file + ": " + SDL_GetError());
  std::printf("Screenshot saved to [%s].\n", file.c_str());
  std::fflush(stdout);
}

void write_bmp(const std::string& file, std::vector<plot_object> objects) {
  RenderSettings& r = render();
  const plot_object s(Sheet{std::move(objects)});
  gl_init(false);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  select_color(blue);
  r.object_counter = 0;
  draw(GL, s, std::nullopt);
  // The picture is read from the back buffer before the swap: after a swap its
  // content is undefined, and an iconified window has no visible front buffer.
  glReadBuffer(GL_BACK);
  sdl_screenshot(file);
  SDL_GL_SwapBuffers();
  close(GL);
}

void close(std::optional<plot_device> dev) {
  const plot_device d = dev.value_or(render().window_device);
  switch (d) {
    case GL:
      set_window_open(false);
      if (render().fullscreen) toggle_fullscreen();
      SDL_Delay(50);
      SDL_Quit();
      modelview_saved = false;
      return;
    case X11: return;  // no X11 graphics window is ever opened
    default: throw Not_implemented("FIG close");
  }
}

void quit(std::optional<plot_device> dev) {
  close(dev);
  remove_tmp_dir();
}

void interrupt() {
  render().interrupt_flag = true;
  if (render().sdl_initialized) push_key(SDLK_a, KMOD_NONE);
}

void install_signal_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGUSR1, &sa, nullptr);
}

void rudazumain_init() {
  std::puts("* Loading rudazumain");
  Geometry& g = geometry();
  g.width = iscale(g.width);
  g.height = iscale(g.height);
  g.fwidth = g.width;
  g.fheight = g.height;
  load_time = std::time(nullptr);
  last_second = 0;
  frame_counter = 0;
  install_signal_handlers();
}

void startup(int argc, char** argv) {
  sysinit(argc, argv);
  reset_settings();  // the drawing-area geometry at its initial values
  renderinit();
  rudazumain_init();
}

}  // namespace rudazu
