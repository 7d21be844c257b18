#include "rudazu/renderinit.h"

#include <GL/gl.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rudazu/settings.h"
#include "rudazu/sysinit.h"

namespace rudazu {

namespace {

constexpr int default_dpi = 110;

// Whole-string decimal conversion: a sign, then digits and nothing else.
std::optional<int> parse_int(const std::string& s) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    if (v > INT_MAX) return std::nullopt;
  }
  return static_cast<int>(neg ? -v : v);
}

}  // namespace

std::optional<std::string> string_of_process(const std::string& cmd) {
  std::fflush(stdout);
  // The tools' own complaints (no display, command not found) would only clutter the
  // terminal: the diagnostics below say what went wrong.
  const std::string quiet = "{ " + cmd + " ; } 2>/dev/null";
  FILE* p = ::popen(quiet.c_str(), "r");
  if (p == nullptr) {
    std::printf("Command %s exited with some error\n", cmd.c_str());
    return std::nullopt;
  }
  std::optional<std::string> first;
  char buf[512];
  std::string line;
  bool ended = false;
  while (std::fgets(buf, sizeof buf, p) != nullptr) {
    if (ended) continue;  // drain the rest so the command is not killed by a broken pipe
    line += buf;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      ended = true;
    }
  }
  if (ended || !line.empty()) first = line;
  int status = ::pclose(p);
  if (!first) {
    std::printf("Command %s has no output\n", cmd.c_str());
    return std::nullopt;
  }
  if (status != -1 && WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return first;
    std::printf("Command %s exited with error %u\n", cmd.c_str(),
                static_cast<unsigned>(WEXITSTATUS(status)));
    return std::nullopt;
  }
  std::printf("Command %s exited with some error\n", cmd.c_str());
  return std::nullopt;
}

std::optional<int> dpi_of_xdpyinfo_line(const std::optional<std::string>& line) {
  std::optional<int> v;
  if (line) {
    auto k = line->find('x');
    if (k != std::string::npos) v = parse_int(line->substr(0, k));
  }
  if (!v)
    std::printf("get_dpi_from_xdpyinfo: cannot parse output of xpdyinfo (%s)\n",
                line ? line->c_str() : "none");
  return v;
}

std::optional<int> device_height_of_xrandr_line(const std::optional<std::string>& line) {
  std::optional<int> v;
  if (line) {
    auto k = line->find('m');
    if (k != std::string::npos) v = parse_int(line->substr(0, k));
  }
  // Some monitors report a size of 0 mm, which would give an infinite resolution.
  if (v && *v <= 0) v.reset();
  if (!v)
    std::printf("get_device_height_from_xrandr: cannot parse output of xrandr (%s)\n",
                line ? line->c_str() : "none");
  return v;
}

std::optional<int> pixel_height_of_xrandr_line(const std::optional<std::string>& line) {
  std::optional<int> v;
  if (line) {
    auto k = line->find('x');
    if (k != std::string::npos) v = parse_int(line->substr(k + 1));
  }
  if (!v)
    std::printf("get_pixel_height_from_xrandr: cannot parse output of xrandr (%s)\n",
                line ? line->c_str() : "none");
  return v;
}

std::optional<int> dpi_of_heights(std::optional<int> pixels, std::optional<int> mm) {
  if (!pixels || !mm || *mm <= 0) return std::nullopt;
  return static_cast<int>(*pixels / (*mm / 25.4));
}

std::optional<int> combine_dpi(std::optional<int> x, std::optional<int> r) {
  if (!x) return r;
  if (!r) return x;
  if (std::abs(*x - *r) <= 5) return r;
  std::printf("xrandr and xdpyinfo do not return the same dpi: %u != %u. Choosing the smaller.\n",
              static_cast<unsigned>(*r), static_cast<unsigned>(*x));
  return std::min(*x, *r);
}

std::optional<int> get_dpi_from_xdpyinfo() {
  return dpi_of_xdpyinfo_line(string_of_process("xdpyinfo | grep resolution | awk '{print $2}'"));
}

std::optional<int> get_dpi_from_xrandr() {
  auto mm = device_height_of_xrandr_line(
      string_of_process("xrandr | awk '/connected primary/ {print $NF}'"));
  auto px = pixel_height_of_xrandr_line(
      string_of_process("xrandr | grep \"connected primary\" | grep -E \"[0-9]+x[0-9]+\" -o"));
  return dpi_of_heights(px, mm);
}

std::optional<int> get_dpi() {
  auto x = get_dpi_from_xdpyinfo();
  auto r = get_dpi_from_xrandr();
  return combine_dpi(x, r);
}

void init() {
  std::puts("init");
  int dpi = default_dpi;
  if (auto d = get_dpi()) {
    dpi = *d;
    std::printf("Detected DPI=%u\n", static_cast<unsigned>(dpi));
  } else {
    std::printf("Cannot get monitor's DPI. Using %u.", static_cast<unsigned>(default_dpi));
  }
  set_gl_scale(dpi > default_dpi ? dpi / static_cast<double>(default_dpi) : 1.0);
  std::printf("Using SCALE=%f\n", get_gl_scale());

  render_settings& r = render();
  r.sdl_initialized = false;
  r.fullscreen = false;
  r.multisample = true;
  r.interrupt_flag = false;
  r.window_device = GL;
  r.default_device = GL;
  r.window_backend = SDL;
  r.view3_rotation[0] = 1;
  r.view3_rotation[1] = r.view3_rotation[2] = r.view3_rotation[3] = 0;
  r.view3_zoom = 1.0;
  r.mouse_x = r.mouse_y = 0;
  r.frame_length = 34;
  r.frame_start = r.time_offset = r.time_origin = 0;
  r.object_counter = 0;
  r.background = white;
  r.current_color = blue;
  pause_init();
}

void renderinit() {
  std::puts("* Loading renderinit");
  init();
}

int power_of_two_above(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

std::pair<int, int> texture_size(int w, int h) {
  return {power_of_two_above(w), power_of_two_above(h + 1)};
}

namespace {

text_image_t render_text_image(const std::string& s, int size) {
  static std::uint64_t renderings = 0;
  TTF_Font* font = font_at_size(size);
  text_image_t img;
  img.rendering = ++renderings;
  if (s.empty()) {
    // SDL_ttf refuses to render an empty string; an empty image draws nothing.
    auto [tw, th] = texture_size(0, 0);
    img.tw = tw;
    img.th = th;
    img.pixels.assign(static_cast<size_t>(tw) * th * 2, 0);
    return img;
  }
  SDL_Color ink{0, 0, 0, 0};
  sdl_surface_handle surf(TTF_RenderUTF8_Blended(font, s.c_str(), ink));
  if (!surf) throw std::runtime_error("Cannot render text \"" + s + "\": " + TTF_GetError());
  const int w = surf->w, h = surf->h;
  auto [tw, th] = texture_size(w, h);
  img.w = w;
  img.h = h;
  img.tw = tw;
  img.th = th;
  img.pixels.assign(static_cast<size_t>(tw) * th * 2, 0);

  if (SDL_MUSTLOCK(surf.get())) SDL_LockSurface(surf.get());
  const SDL_PixelFormat* fmt = surf->format;
  const int bpp = fmt->BytesPerPixel;
  const auto* base = static_cast<const Uint8*>(surf->pixels);
  for (int j = 0; j < h; ++j) {
    const Uint8* row = base + static_cast<size_t>(h - 1 - j) * surf->pitch;
    unsigned char* out = img.pixels.data() + 2 * (static_cast<size_t>(j + 1) * tw);
    for (int i = 0; i < w; ++i) {
      Uint32 px = 0;
      std::memcpy(&px, row + static_cast<size_t>(i) * bpp, bpp < 4 ? bpp : 4);
      Uint8 r, g, b, a;
      SDL_GetRGBA(px, const_cast<SDL_PixelFormat*>(fmt), &r, &g, &b, &a);
      out[2 * i] = static_cast<unsigned char>(255 - r);
      out[2 * i + 1] = a;
    }
  }
  if (SDL_MUSTLOCK(surf.get())) SDL_UnlockSurface(surf.get());
  return img;
}

// Rendered text images by text and size: a glyph that thousands of persons show is
// rendered once. Bounded, since labels of changing values come and go.
std::map<std::pair<std::string, int>, text_image_t>& rendered() {
  static std::map<std::pair<std::string, int>, text_image_t> images;
  return images;
}
constexpr std::size_t max_rendered = 1024;

// Where the current matrices and viewport put draw coordinates in the window, in pixels:
// x * sx + ox across, y * sy + oy up. None when they do more than scale and move, as a
// rotated view does.
struct Window_map {
  double sx, ox, sy, oy;
};

std::optional<Window_map> window_map() {
  GLdouble mv[16], pr[16];
  GLint vp[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, mv);
  glGetDoublev(GL_PROJECTION_MATRIX, pr);
  glGetIntegerv(GL_VIEWPORT, vp);
  // m = pr x mv, column-major; only the rows of x, y and w matter for a point at z = 0.
  double m[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      double v = 0;
      for (int k = 0; k < 4; ++k) v += pr[4 * k + r] * mv[4 * c + k];
      m[4 * c + r] = v;
    }
  if (m[4] != 0 || m[1] != 0 || m[3] != 0 || m[7] != 0 || m[15] != 1) return std::nullopt;
  const double hw = vp[2] / 2.0, hh = vp[3] / 2.0;
  return Window_map{m[0] * hw, (m[12] + 1) * hw + vp[0], m[5] * hh, (m[13] + 1) * hh + vp[1]};
}

// Whether an image's quad may be cut down to its covered texels and still draw the same
// pixels. A pixel takes the texel under its centre. When the quad puts one texel on one
// pixel, a cut along texel borders changes the quad's corners, and with them the
// rounding in the rasteriser's arithmetic, but not which texel a pixel's centre falls
// in, nor which pixels the cut quad covers, as long as no pixel centre lies near a
// border between two texels. Pixel centres lie half a pixel off the pixel grid, and
// texel borders lie a whole number of pixels off the quad's corner: a quad whose corner
// lies near half a pixel off the grid, across or up, is drawn whole. The margin is far
// wider than the rasteriser's errors on a window of a few thousand pixels: its
// positions are snapped to 1/256 of a pixel, and its single-precision arithmetic errs
// by about 1/1000 of a pixel at most.
bool exact_trim(const Window_map& m, double x, double y, double w, double h, int tw, int th) {
  constexpr double one_to_one = 1e-3, margin = 1.0 / 64, far = 8192;
  if (std::abs(m.sx * w - tw) > one_to_one || std::abs(m.sy * h - th) > one_to_one) return false;
  auto clear_of_borders = [](double corner) {
    const double f = corner - std::floor(corner);
    return std::abs(corner) < far && std::abs(f - 0.5) >= margin;
  };
  return clear_of_borders(m.sx * x + m.ox) && clear_of_borders(m.sy * y + m.oy);
}

struct Trimming {
  bool on = true;
  long count = 0;
};
Trimming& trimming() {
  static Trimming t;
  return t;
}

// What draw_image leaves set in the GL context for the next image: texturing on, the
// texture bound and its mode, and the alpha test on. Images drawn one after the other
// then change no state, and the GL driver draws them together.
struct Texturing {
  bool on = false;
  GLuint bound = 0;
  GLint mode = 0;
  bool feedback = false;  // the context records primitives instead of drawing them
  // Read at the first image after the images were flushed: between two images of a
  // group nothing else is drawn, and so no matrix changes.
  bool map_read = false;
  std::optional<Window_map> map;
};

// Quads of images that share the bound texture and mode, waiting to be drawn by one
// call: per corner its position, texture coordinate and colour, as the GL would hold
// them from glVertex, glTexCoord and glColor. Kept between frames to spare allocations.
struct Quads {
  std::vector<GLfloat> xy, st, rgba;
};
Quads& quads() {
  static Quads q;
  return q;
}
Texturing& texturing() {
  static Texturing t;
  return t;
}

// Draws the waiting quads. A colour array leaves the current colour undefined: it is
// set again.
void draw_quads() {
  Quads& q = quads();
  if (q.xy.empty()) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, q.xy.data());
  glTexCoordPointer(2, GL_FLOAT, 0, q.st.data());
  glColorPointer(4, GL_FLOAT, 0, q.rgba.data());
  glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(q.xy.size() / 2));
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  const color_t& c = render().current_color;
  glColor4d(c.r, c.g, c.b, 1.0);
  q.xy.clear();
  q.st.clear();
  q.rgba.clear();
}

// Texels [x0, x1) x [y0, y1) of an image: those whose alpha is not zero lie inside.
struct Texel_box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Texel_box covered_texels(const text_image_t& img) {
  Texel_box b{img.tw, img.th, 0, 0};
  for (int j = 0; j < img.th; ++j)
    for (int i = 0; i < img.tw; ++i)
      if (img.pixels[2 * (static_cast<std::size_t>(j) * img.tw + i) + 1] != 0) {
        b.x0 = std::min(b.x0, i);
        b.x1 = std::max(b.x1, i + 1);
        b.y0 = std::min(b.y0, j);
        b.y1 = std::max(b.y1, j + 1);
      }
  return b;
}

// Text images uploaded as textures of the current GL context, each with a copy of the
// image it holds: an image drawn for thousands of persons is uploaded once, not at
// every draw, and a texture that is never written again is one a software rasteriser
// need not wait on. Bounded like the rendered images.
struct Uploaded {
  int tw, th;
  std::vector<unsigned char> pixels;
  GLuint name;
  Texel_box covered;
};
struct Textures {
  std::vector<Uploaded> uploaded;
  // The texture that holds the pixels of a rendering (see text_image_t): thousands of
  // copies of one image are found without comparing their pixels. Bounded, since each
  // refresh renders every text anew.
  std::unordered_map<std::uint64_t, std::size_t> by_rendering;
};
Textures& textures() {
  static Textures t;
  return t;
}
constexpr std::size_t max_uploaded = 256, max_renderings = 4096;

const Uploaded& texture_of(const text_image_t& img) {
  Textures& all = textures();
  std::vector<Uploaded>& uploaded = all.uploaded;
  if (img.rendering != 0)
    if (auto it = all.by_rendering.find(img.rendering); it != all.by_rendering.end())
      return uploaded[it->second];
  auto known = [&](std::size_t k) -> const Uploaded& {
    if (img.rendering != 0) {
      if (all.by_rendering.size() == max_renderings) all.by_rendering.clear();
      all.by_rendering.emplace(img.rendering, k);
    }
    return uploaded[k];
  };
  for (std::size_t k = 0; k < uploaded.size(); ++k) {
    const Uploaded& u = uploaded[k];
    if (u.tw == img.tw && u.th == img.th && u.pixels == img.pixels) return known(k);
  }
  // The waiting quads use the bound texture, which is about to change.
  draw_quads();
  if (uploaded.size() == max_uploaded) {
    for (Uploaded& u : uploaded) glDeleteTextures(1, &u.name);
    uploaded.clear();
    all.by_rendering.clear();
    texturing().bound = 0;
  }
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  texturing().bound = name;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  // Rows of 2-byte texels are not 4-byte aligned when the texture is 1 wide.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, img.tw, img.th, 0, GL_LUMINANCE_ALPHA,
               GL_UNSIGNED_BYTE, img.pixels.data());
  uploaded.push_back({img.tw, img.th, img.pixels, name, covered_texels(img)});
  return known(uploaded.size() - 1);
}

}  // namespace

text_image_t text_image(const std::string& s, int size, bool latex) {
  if (latex) throw Not_implemented("latex");
  return render_text_image(s, size);
}

namespace {

// text_image, kept for its next use unless the refresh flag asks for every image anew.
const text_image_t& kept_text_image(const std::string& s, int size, bool latex) {
  auto& images = rendered();
  const auto key = std::pair{s, size};
  if (!render().refresh_flag)
    if (auto it = images.find(key); it != images.end()) return it->second;
  text_image_t img = text_image(s, size, latex);
  if (images.size() == max_rendered) images.clear();
  return images[key] = std::move(img);
}

}  // namespace

void flush_images() {
  draw_quads();
  texturing().map_read = false;
}

void set_image_trimming(bool on) { trimming().on = on; }

long trimmed_images() { return trimming().count; }

void forget_textures() {
  Quads& q = quads();
  q.xy.clear();
  q.st.clear();
  q.rgba.clear();
  textures() = Textures{};
  texturing() = Texturing{};
}

void end_images() {
  Texturing& t = texturing();
  if (!t.on) return;
  draw_quads();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_ALPHA_TEST);
  glBindTexture(GL_TEXTURE_2D, 0);
  t = Texturing{};
}

void draw_image(tex_mode mode, const text_image_t& img, double x, double y) {
  static const GLint modes[] = {GL_MODULATE, GL_REPLACE, GL_DECAL, GL_BLEND};
  const geometry_t& g = geometry();
  const Uploaded& u = texture_of(img);
  Texturing& t = texturing();
  if (t.bound != u.name) {
    draw_quads();
    glBindTexture(GL_TEXTURE_2D, u.name);
    t.bound = u.name;
  }
  if (!t.on) {
    glEnable(GL_TEXTURE_2D);
    // Most of an image's quad is transparent, and a transparent fragment leaves its
    // pixel as it is under the blending in force: dropping such fragments at once
    // changes no pixel and spares the rasteriser their blending.
    glAlphaFunc(GL_GREATER, 0.0f);
    glEnable(GL_ALPHA_TEST);
    GLint render_mode = GL_RENDER;
    glGetIntegerv(GL_RENDER_MODE, &render_mode);
    t.feedback = render_mode != GL_RENDER;
    t.on = true;
  }
  if (t.mode != modes[static_cast<int>(mode)]) {
    draw_quads();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, modes[static_cast<int>(mode)]);
    t.mode = modes[static_cast<int>(mode)];
  }
  if (!t.map_read) {
    t.map = t.feedback ? std::nullopt : window_map();
    t.map_read = true;
  }
  // In these modes a texel of alpha 0 gives a fragment of alpha 0, which the alpha test
  // drops (in the decal mode, the fragment keeps its own alpha).
  const bool drops_clear = mode != tex_mode::Decal && !t.feedback;
  if (drops_clear && u.covered.empty()) return;
  const double w = img.tw / g.fwidth, h = img.th / g.fheight;
  Texel_box b{0, 0, img.tw, img.th};
  if (drops_clear && trimming().on && t.map && exact_trim(*t.map, x, y, w, h, img.tw, img.th)) {
    b = u.covered;
    ++trimming().count;
  }
  const double x0 = x + w * b.x0 / img.tw, x1 = x + w * b.x1 / img.tw;
  const double y0 = y + h * b.y0 / img.th, y1 = y + h * b.y1 / img.th;
  const double s0 = static_cast<double>(b.x0) / img.tw, s1 = static_cast<double>(b.x1) / img.tw;
  const double t0 = static_cast<double>(b.y0) / img.th, t1 = static_cast<double>(b.y1) / img.th;
  const color_t& c = render().current_color;
  Quads& q = quads();
  const double corners[4][4] = {
      {x0, y0, s0, t0}, {x0, y1, s0, t1}, {x1, y1, s1, t1}, {x1, y0, s1, t0}};
  for (const auto& k : corners) {
    q.xy.insert(q.xy.end(), {static_cast<GLfloat>(k[0]), static_cast<GLfloat>(k[1])});
    q.st.insert(q.st.end(), {static_cast<GLfloat>(k[2]), static_cast<GLfloat>(k[3])});
    q.rgba.insert(q.rgba.end(), {static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g),
                                 static_cast<GLfloat>(c.b), 1.0f});
  }
  // The figure exporter reads each text's marker right before its quad.
  if (t.feedback) draw_quads();
}

void draw_text(text_object& t, const std::optional<view_t>& v) {
  const bbox_t bb = bounding_box(GL);
  const point p = draw_of_point(t.pos, v, bb);
  if (!t.image || render().refresh_flag) t.image = kept_text_image(t.text, iscale(t.size), t.latex);
  const text_image_t& img = *t.image;
  auto [dw, dh] = draw_of_pixel({img.w, img.h}, bb);
  double offset = t.align == CENTER ? dw / 2 : t.align == LEFT ? 0.0 : dw;
  glPassThrough(1.0f);  // marks the text for the figure exporter's feedback buffer
  draw_image(tex_mode::Modulate, img, p.x - offset, p.y - dh / 2);
}

}  // namespace rudazu
