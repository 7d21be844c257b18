#include "rudazu/window.h"

#include <GL/gl.h>
#include <SDL_ttf.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "rudazu/objects.h"
#include "rudazu/outside_close.h"
#include "rudazu/renderinit.h"
#include "rudazu/signals.h"
#include "rudazu/sysinit.h"

namespace rudazu {

namespace {

constexpr const char* window_caption = "Rudazu - SDL Window";

// Mirror of render().sdl_initialized for other threads and signal handlers.
std::atomic<bool> window_open{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from signal handlers");

// The model-view matrix that Tab restores has been saved for the open window.
bool modelview_saved = false;

struct Sdl_video_error : std::runtime_error {
  explicit Sdl_video_error(const std::string& what) : std::runtime_error(what) {}
};

void set_window_open(bool open) {
  render().sdl_initialized = open;
  window_open = open;
}

void open_sequence(bool show) {
  // OpenGL windows need X11: without this, SDL would fall back to drawing on the
  // terminal and fail there, after scribbling over it.
  ::setenv("SDL_VIDEODRIVER", "x11", 0);
  int rc;
  {
    // SDL would turn SIGINT and SIGTERM into quit requests, which this loop never reads.
    signal_handlers_kept keep;
    rc = SDL_Init(SDL_INIT_TIMER | SDL_INIT_VIDEO);
  }
  if (rc != 0) throw Sdl_video_error(SDL_GetError());
  SDL_Surface* screen = SDL_SetVideoMode(window_width(), window_height(), 0, video_flags);
  if (screen == nullptr) throw Sdl_video_error(SDL_GetError());
  forget_textures();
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

}  // namespace

int window_width() {
  const geometry_t& g = geometry();
  return g.width + g.left_margin + g.right_margin;
}

int window_height() {
  const geometry_t& g = geometry();
  return g.height + g.top_margin + g.bottom_margin;
}

bool window_is_open() { return window_open; }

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
  watch_for_outside_close();
  set_window_open(true);
  std::puts("sdl_init OK");
}

void gl_resize() {
  const geometry_t& g = geometry();
  glViewport(0, 0, window_width(), window_height());
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(-g.left_margin / g.fwidth, 1 + g.right_margin / g.fwidth, -g.bottom_margin / g.fheight,
          1 + g.top_margin / g.fheight, -2, 2);
  glMatrixMode(GL_MODELVIEW);
}

void gl_init(bool show) {
  render_settings& r = render();
  switch (r.window_backend) {
    case SDL:
      sdl_init(show);
      break;
    case GLUT:
      throw Not_compiled("GLUT interface");
    case GTK:
      throw Not_implemented("gtk");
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

void close(std::optional<plot_device> dev) {
  const plot_device d = dev.value_or(render().window_device);
  switch (d) {
    case GL:
      set_window_open(false);
      // A CTRL 'z' that a signal asked for would have gone with SDL's queue.
      take_suspend_request();
      if (render().fullscreen) toggle_fullscreen();
      SDL_Delay(50);
      SDL_Quit();
      modelview_saved = false;
      return;
    case X11:
      return;  // no X11 graphics window is ever opened
    default:
      throw Not_implemented("FIG close");
  }
}

void quit(std::optional<plot_device> dev) {
  close(dev);
  remove_tmp_dir();
}

}  // namespace rudazu
