#pragma once
// The engine's process-wide settings: drawing-area geometry, colours, devices and
// render settings. Pure: no SDL and no GL.
#include <optional>
#include <string>
#include <utility>

namespace rudazu {

// (red, green, blue), each in 0..1.
struct color_t {
  double r = 0.0, g = 0.0, b = 0.0;
  friend bool operator==(const color_t&, const color_t&) = default;
};

inline constexpr color_t black{0, 0, 0}, white{1, 1, 1}, red{1, 0, 0}, green{0, 1, 0},
    blue{0, 0, 1}, yellow{1, 1, 0}, cyan{0, 1, 1}, magenta{1, 0, 1};

// The order is the numbering used everywhere.
enum plot_device { X11, GL, FIG, XFIG, EPS, PDF, GV, BMP, PNG, IMG };
enum window_backend_t { SDL, GLUT, GTK };

// Drawing-area geometry, in pixels.
struct geometry_t {
  int width = 640;
  int height = 480;
  double fwidth = 640.0;
  double fheight = 480.0;
  int left_margin = 10, right_margin = 10, top_margin = 10, bottom_margin = 10;
};

struct pause_state_t {
  std::optional<int> pending;
  bool frozen = false;
  int advance = 0;
};

// Render settings shared by the display loop and the drawing code.
struct render_settings {
  double gl_scale = 1.0;
  bool fullscreen = false;
  bool sdl_initialized = false;
  bool interrupt_flag = false;
  bool multisample = true;
  bool refresh_flag = false;
  plot_device window_device = GL;
  plot_device default_device = GL;
  window_backend_t window_backend = SDL;
  int frame_length = 34;  // ms
  int frame_start = 0;    // ms
  int time_offset = 0;    // ms
  int time_origin = 0;    // ms
  int object_counter = 0;
  bool key_pressed = false;
  pause_state_t pause_state;
  color_t background = white;
  color_t current_color = blue;
  int mouse_x = 0, mouse_y = 0;
  double view3_rotation[4] = {1, 0, 0, 0};
  double view3_zoom = 1.0;
};

geometry_t& geometry();
render_settings& render();
// Restores the initial geometry and render settings (for tests).
void reset_settings();

double get_gl_scale();
void set_gl_scale(double s);
double scale(double x);
int iscale(int n);
void set_device(plot_device d);
void set_default_gl(window_backend_t b);
void resize_window(int w, int h);
int get_window_height();
int get_frame_length();
void set_frame_length(int ms);
int get_depth(std::optional<int> depth = std::nullopt);
void pause_init();
void force_refresh();

struct bbox_t {
  double x0, y0, x1, y1;
};
// GL, BMP, PNG, IMG: the unit square (the bitmap devices draw through the GL window);
// X11: (1, 1, fwidth, fheight). The figure devices have no page box yet and throw
// Not_implemented.
bbox_t bounding_box(plot_device d);
std::pair<double, double> draw_of_pixel(std::pair<int, int> wh, const bbox_t& bb);

void float_of_color(const color_t& c, double& r, double& g, double& b);
void int_of_color(const color_t& c, int& r, int& g, int& b);
int rgb_of_color(const color_t& c);

}  // namespace rudazu
