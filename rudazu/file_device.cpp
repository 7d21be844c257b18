/*
 * Draws plot objects onto a cairo surface and writes the page as PNG, SVG or PDF. painter walks a
 * sheet as the GL drawing does: an object met without a view gets its maxview, and a View changes
 * the view for the rest of its sheet. Each object is mapped by rescale_list into the box inside
 * the margins, in page pixels counted up from the bottom, and y is flipped because cairo counts
 * down. page_geometry swaps the engine's geometry and scale for the page's during drawing, and
 * temp_file writes under a hidden name and renames over the target only on commit.
 */
#include "rudazu/file_device.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "rudazu/png_writer.h"

#ifdef RUDAZU_RELEASE_FONT_CACHES_AT_EXIT
#include <fontconfig/fontconfig.h>
#endif

namespace rudazu {

namespace {

constexpr double line_width = 1.5;  // pixels: hairlines read poorly in a report
constexpr double point_size = 2.0;  // side of the square drawn for a point, pixels
constexpr const char* font_family = "DejaVu Sans";

// One deleter serves both handle types: the overload picked follows the pointer's type.
struct cairo_free {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using cairo_handle = std::unique_ptr<cairo_t, cairo_free>;
using surface_handle = std::unique_ptr<cairo_surface_t, cairo_free>;

void check_page(const page& p) {
  // A 20 x 20 page with the default margins of 10 has a drawing area 0 pixels wide and is refused.
  if (p.width - p.left_margin - p.right_margin < 1 || p.height - p.top_margin - p.bottom_margin < 1)
    throw Figure_error("page of " + std::to_string(p.width) + " x " + std::to_string(p.height) +
                       " pixels has no drawing area inside its margins");
}

// The engine's geometry is that of the page's drawing area while it is drawn, so that
// axes and point_of_pixel count page pixels.
class page_geometry {
 public:
  // The old geometry and scale are copied before anything changes, so the destructor restores them
  // however drawing ends, thrown exceptions included.
  explicit page_geometry(const page& p) : saved_(geometry()), saved_scale_(render().gl_scale) {
    geometry_t& g = geometry();
    g.width = p.width - p.left_margin - p.right_margin;
    g.height = p.height - p.top_margin - p.bottom_margin;
    g.fwidth = g.width;
    g.fheight = g.height;
    g.left_margin = p.left_margin;
    g.right_margin = p.right_margin;
    g.top_margin = p.top_margin;
    g.bottom_margin = p.bottom_margin;
    render().gl_scale = 1.0;
  }
  ~page_geometry() {
    geometry() = saved_;
    render().gl_scale = saved_scale_;
  }
  page_geometry(const page_geometry&) = delete;
  page_geometry& operator=(const page_geometry&) = delete;

 private:
  geometry_t saved_;
  double saved_scale_;
};

class painter {
 public:
  painter(cairo_t* cr, const page& p)
      : cr_(cr),
        height_(p.height),
        // Draw coordinates are page pixels counted upwards from the bottom edge.
        box_{double(p.left_margin), double(p.bottom_margin), double(p.width - p.right_margin),
             double(p.height - p.top_margin)} {}

  // v is taken by value, so a View changes the view only for the rest of this sheet, never for the
  // caller's.
  void sheet(const std::vector<plot_object>& objects, std::optional<view_t> v) {
    for (const plot_object& o : objects) {
      if (!v) {
        v = maxview(o);
        draw(o, v);
      } else if (const View* w = std::get_if<View>(&o.v)) {
        v = *w->view;
      } else {
        draw(o, v);
      }
    }
  }

 private:
  cairo_t* cr_;
  // The page height, used to turn upward y into cairo's downward y.
  double height_;
  bbox_t box_;
  color_t current_ = blue;  // the window starts every frame in blue too

  // A nested sheet inherits the current view; any other object without a view is drawn in its own
  // maxview.
  void draw(const plot_object& o, const std::optional<view_t>& v) {
    if (const Sheet* s = std::get_if<Sheet>(&o.v))
      sheet(s->objects, v);
    else
      object(o, v ? v : maxview(o));
  }

  // Adds one subpath that starts at the first point; several calls build one path that the caller
  // strokes once. An empty list adds nothing.
  void path(const std::vector<point>& pts, const std::optional<view_t>& v) {
    bool first = true;
    for (const point& p : rescale_list(pts, v, box_)) {
      if (first)
        cairo_move_to(cr_, p.x, height_ - p.y);
      else
        cairo_line_to(cr_, p.x, height_ - p.y);
      first = false;
    }
  }

  void text(const text_object& t, const std::optional<view_t>& v) {
    if (t.latex) throw Not_implemented("latex");
    if (t.text.empty()) return;
    const point p = draw_of_point(t.pos, v, box_);
    cairo_set_font_size(cr_, t.size);
    cairo_font_extents_t fe;
    cairo_font_extents(cr_, &fe);
    cairo_text_extents_t te;
    cairo_text_extents(cr_, t.text.c_str(), &te);
    const double w = te.x_advance;
    // CENTER puts the anchor mid-advance, LEFT starts the text at the anchor, and any other
    // alignment ends it there.
    const double x = t.align == CENTER ? p.x - w / 2 : t.align == LEFT ? p.x : p.x - w;
    // The line's box, from ascent to descent, is centred on the anchor as in the window.
    const double baseline = height_ - p.y + (fe.ascent - fe.descent) / 2;
    cairo_move_to(cr_, x, baseline);
    cairo_show_text(cr_, t.text.c_str());
    // Drops the current point that cairo_show_text leaves behind, so nothing joins the text to the
    // next path.
    cairo_new_path(cr_);
  }

  void object(const plot_object& o, const std::optional<view_t>& v) {
    std::visit(
        [&](const auto& alt) {
          using T = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<T, Color>) {
            // Kept as the current colour; cairo gets it with no alpha, as the window draws it
            // opaque.
            current_ = alt.color;
            cairo_set_source_rgb(cr_, current_.r, current_.g, current_.b);
          } else if constexpr (std::is_same_v<T, Lines>) {
            // All lines of the object go into one path and are stroked together.
            for (const auto& line : alt.lines) path(line, v);
            cairo_stroke(cr_);
          } else if constexpr (std::is_same_v<T, Poly>) {
            // An empty polygon returns before filling or stroking anything.
            if (alt.points.empty()) return;
            path(alt.points, v);
            cairo_close_path(cr_);
            // Keeps the path after filling so the same outline is stroked too, as the window draws
            // a polygon and then its outline.
            cairo_fill_preserve(cr_);
            cairo_stroke(cr_);
          } else if constexpr (std::is_same_v<T, Points>) {
            // Each point is a point_size square centred on it; all squares are filled at once.
            for (const point& p : rescale_list(alt.points, v, box_))
              cairo_rectangle(cr_, p.x - point_size / 2, height_ - p.y - point_size / 2, point_size,
                              point_size);
            cairo_fill(cr_);
          } else if constexpr (std::is_same_v<T, Text>) {
            text(*alt.text, v);
          } else if constexpr (std::is_same_v<T, Axis>) {
            if (!v) throw View_expected();
            const axis_drawing& d = axis_compute(*alt.axis, *v);
            const auto pts = rescale_list(d.segments, v, box_);
            // Segments come in pairs of end points; an unpaired last point is not drawn.
            for (std::size_t i = 0; i + 1 < pts.size(); i += 2) {
              cairo_move_to(cr_, pts[i].x, height_ - pts[i].y);
              cairo_line_to(cr_, pts[i + 1].x, height_ - pts[i + 1].y);
            }
            cairo_stroke(cr_);
            for (const text_object& label : d.labels) text(label, v);
          } else if constexpr (std::is_same_v<T, Adapt>) {
            adapt_cache& c = *alt.cache;
            // The cached object is reused only when it exists and both views are present and
            // equal; otherwise the function runs again and the result and view are stored in the
            // object's cache.
            if (!(c.view && v && *c.view == *v && c.object)) {
              c.object = std::make_shared<plot_object>(alt.function(v));
              c.view = v;
            }
            // Drawn through draw, so a sheet returned by the function keeps its Views.
            draw(*c.object, v);
          } else if constexpr (std::is_same_v<T, User>) {
            throw Not_implemented("User object on a file device: a file holds no animation");
          } else if constexpr (std::is_same_v<T, Sheet>) {
            sheet(alt.objects, v);
          } else {
            // View sets the view of its group; matrices, 3D objects, pause, freeze and clear
            // have no drawing of their own, as in the window.
          }
        },
        o.v);
  }
};

// Draws the whole page on a fresh surface; throws what the objects throw, or Figure_error
// (naming `what`) when cairo fails.
#ifdef RUDAZU_RELEASE_FONT_CACHES_AT_EXIT
// The sanitizer build's leak checker would report the font caches that cairo and
// fontconfig keep for the life of the process. No cairo object outlives a drawing here,
// so they can be released at exit, and whatever the checker then finds is a real leak.
void release_font_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}
#endif

void draw_page(cairo_surface_t* surface, const std::vector<plot_object>& objects, const page& p,
               const std::string& what) {
#ifdef RUDAZU_RELEASE_FONT_CACHES_AT_EXIT
  // The static local registers the release once, on the first page drawn.
  [[maybe_unused]] static const int registered = std::atexit(release_font_caches);
#endif
  cairo_handle cr(cairo_create(surface));
  // The background covers the whole page, margins included.
  const color_t bg = render().background;
  cairo_set_source_rgb(cr.get(), bg.r, bg.g, bg.b);
  cairo_paint(cr.get());
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_set_line_width(cr.get(), line_width);
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
  cairo_select_font_face(cr.get(), font_family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // Drawing starts in blue, matching painter's starting colour.
  cairo_set_source_rgb(cr.get(), blue.r, blue.g, blue.b);
  {
    // The scope restores the geometry before the status check and before any exception leaves this
    // function.
    page_geometry g(p);
    painter(cr.get(), p).sheet(objects, std::nullopt);
  }
  // A cairo failure sticks to the context, so one check after drawing catches a failure at any
  // step.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
    throw Figure_error("Cannot draw figure " + what + ": " +
                       cairo_status_to_string(cairo_status(cr.get())));
}

// The page drawn on an image and encoded as PNG; errors name `what`.
std::string draw_png(const std::vector<plot_object>& objects, const page& p,
                     const std::string& what) {
  check_page(p);
  // RGB24 has no alpha; the page size is the image size in pixels.
  surface_handle s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, p.width, p.height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw Figure_error("Cannot draw figure " + what + ": " +
                       cairo_status_to_string(cairo_surface_status(s.get())));
  draw_page(s.get(), objects, p, what);
  // Flushed so every pending drawing has reached the pixel data before it is read directly.
  cairo_surface_flush(s.get());
  try {
    return encode_png(cairo_image_surface_get_data(s.get()), p.width, p.height,
                      cairo_image_surface_get_stride(s.get()));
  } catch (const Png_error& e) {
    throw Figure_error("Cannot encode figure " + what + " as PNG: " + e.what());
  }
}

// ---- writing ---------------------------------------------------------------------------

// A file in the target's folder under a name of its own; removed unless committed.
class temp_file {
 public:
  // For the target out/fig.png and process 123, the first try is out/.fig.png.tmp-123-0. O_EXCL
  // refuses an existing name; up to 100 names are tried on EEXIST, and any other error stops at
  // once. The static counter keeps names apart across calls.
  explicit temp_file(const std::string& target) : target_(target) {
    namespace fs = std::filesystem;
    const fs::path t(target);
    const fs::path dir = t.has_parent_path() ? t.parent_path() : fs::path(".");
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name_ = (dir / ("." + t.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
                      std::to_string(counter++)))
                  .string();
      fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0 || errno != EEXIST) break;
    }
    // Reports the errno left by the last open.
    if (fd_ < 0) fail(std::strerror(errno));
  }
  // Unless committed, the temporary file is removed whatever happened.
  ~temp_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
  }
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;

  // Stream callback for cairo: the whole buffer or a write error.
  static cairo_status_t write(void* closure, const unsigned char* data, unsigned int length) {
    // Partial writes continue where they stopped, an interrupted write is retried, and a write of
    // zero bytes is recorded as EIO.
    auto* f = static_cast<temp_file*>(closure);
    while (length > 0) {
      const ssize_t n = ::write(f->fd_, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        f->errno_ = n < 0 ? errno : EIO;
        return CAIRO_STATUS_WRITE_ERROR;
      }
      data += n;
      length -= static_cast<unsigned int>(n);
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // The system error saved by write explains a failure better than cairo's generic write error, so
  // it is preferred.
  void check(cairo_status_t status) {
    if (status == CAIRO_STATUS_SUCCESS) return;
    fail(errno_ != 0 ? std::strerror(errno_) : cairo_status_to_string(status));
  }

  void commit() {
    const int fd = fd_;
    // fd_ is cleared before closing, so the destructor never closes it a second time; on failure
    // the file is still unlinked, as it is not committed.
    fd_ = -1;
    if (::close(fd) != 0) fail(std::strerror(errno));
    // rename replaces any existing target in one step, so the file appears whole.
    if (::rename(name_.c_str(), target_.c_str()) != 0) fail(std::strerror(errno));
    committed_ = true;
  }

  [[noreturn]] void fail(const std::string& why) const {
    throw Figure_error("Cannot write figure " + target_ + ": " + why);
  }

 private:
  std::string target_, name_;
  int fd_ = -1;
  int errno_ = 0;
  bool committed_ = false;
};

}  // namespace

figure_format format_of_path(const std::string& path) {
  // For Fig.PNG the extension is lower-cased to .png; a name with no extension throws.
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".png") return figure_format::png;
  if (ext == ".svg") return figure_format::svg;
  if (ext == ".pdf") return figure_format::pdf;
  throw Figure_error("Cannot write figure " + path +
                     ": unknown format (the name must end in .png, .svg or .pdf)");
}

void write_figure(const std::string& path, const std::vector<plot_object>& objects, const page& p) {
  const figure_format format = format_of_path(path);
  if (format == figure_format::png) {
    // Drawn before the file exists, so that a drawing error leaves nothing to clean up.
    const std::string bytes = draw_png(objects, p, path);
    temp_file f(path);
    // The whole buffer goes through the same write callback that cairo uses; its length is cast to
    // unsigned int.
    f.check(temp_file::write(&f, reinterpret_cast<const unsigned char*>(bytes.data()),
                             static_cast<unsigned int>(bytes.size())));
    f.commit();
    return;
  }
  // The page is checked before the file exists, so a bad page leaves no temporary file behind.
  check_page(p);
  temp_file f(path);
  // s is declared after f and so destroyed first, while the temp_file that its callback writes to
  // still exists.
  surface_handle s(
      format == figure_format::svg
          ? cairo_svg_surface_create_for_stream(temp_file::write, &f, p.width, p.height)
          : cairo_pdf_surface_create_for_stream(temp_file::write, &f, p.width, p.height));
  // Catches a failure to create the stream surface before drawing on it.
  f.check(cairo_surface_status(s.get()));
  // Pixel units make the SVG's size match the page's pixels.
  if (format == figure_format::svg) cairo_svg_surface_set_document_unit(s.get(), CAIRO_SVG_UNIT_PX);
  draw_page(s.get(), objects, p, path);
  // Finishing writes the rest of the document through the callback; the status after it includes
  // any write error.
  cairo_surface_finish(s.get());
  f.check(cairo_surface_status(s.get()));
  f.commit();
}

std::string png_bytes(const std::vector<plot_object>& objects, const page& p) {
  // Errors raised here name the figure "in memory", as no file is involved.
  return draw_png(objects, p, "in memory");
}

}  // namespace rudazu
