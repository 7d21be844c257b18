#include "rudazu/draw.h"

#include <GL/gl.h>

#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include "rudazu/renderinit.h"

namespace rudazu {

namespace {

// Images wait to be drawn together while a group of objects is drawn (see draw_image);
// a single object is drawn at once, as its callers expect. The depth of groups being
// drawn: 0 outside any.
int group_depth = 0;

// Sets the depth for a scope, and gives the previous one back however the scope ends.
struct Depth {
  int saved;
  explicit Depth(int d) : saved(std::exchange(group_depth, d)) {}
  ~Depth() { group_depth = saved; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

void vertices(GLenum mode, const std::vector<point>& pts) {
  end_images();
  glBegin(mode);
  for (const point& p : pts) glVertex2d(p.x, p.y);
  glEnd();
}

void draw_sheet(plot_device dev, const std::vector<plot_object>& objects, std::optional<view_t> v) {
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

void select_color(const color_t& c) {
  glColor4d(c.r, c.g, c.b, 1.0);
  render().current_color = c;
}

void object_plot(plot_device dev, const plot_object& o, const std::optional<view_t>& v,
                 bool counting) {
  render_settings& r = render();
  if (counting) ++r.object_counter;
  if (dev != GL) throw Not_implemented("drawing on a device other than GL");
  const bbox_t bb = bounding_box(dev);
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Color>) {
          select_color(alt.color);
        } else if constexpr (std::is_same_v<T, Lines>) {
          for (const auto& line : alt.lines) vertices(GL_LINE_STRIP, rescale_list(line, v, bb));
        } else if constexpr (std::is_same_v<T, Poly>) {
          const auto pts = rescale_list(alt.points, v, bb);
          vertices(GL_POLYGON, pts);
          vertices(GL_LINE_LOOP, pts);
        } else if constexpr (std::is_same_v<T, Points>) {
          vertices(GL_POINTS, rescale_list(alt.points, v, bb));
        } else if constexpr (std::is_same_v<T, Text>) {
          draw_text(*alt.text, v);
        } else if constexpr (std::is_same_v<T, Axis>) {
          if (!v) throw View_expected();
          axis_object& a = *alt.axis;
          const axis_drawing& d = axis_compute(a, *v);
          vertices(GL_LINES, rescale_list(d.segments, v, bb));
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
          // The callback may draw with GL itself: what it draws comes after what
          // precedes it, in the GL state that anything but an image expects, and its
          // objects are drawn at once, as outside any group.
          end_images();
          Depth outside(0);
          alt.function(*v, dev);
        } else if constexpr (std::is_same_v<T, Sheet>) {
          throw std::invalid_argument("object_plot cannot accept Sheet argument");
        } else {
          // View sets the view of its group and draws nothing; matrices, 3D objects,
          // pause, freeze and clear have no drawing of their own.
        }
      },
      o.v);
  if (group_depth == 0) flush_images();
}

void draw(plot_device dev, const plot_object& o, const std::optional<view_t>& v) {
  if (render().pause_state.frozen) return;
  if (const Sheet* s = std::get_if<Sheet>(&o.v)) {
    {
      Depth inside(group_depth + 1);
      draw_sheet(dev, s->objects, v);
    }
    if (group_depth == 0) flush_images();
  } else if (v) {
    object_plot(dev, o, v, true);
  } else {
    object_plot(dev, o, maxview(o), true);
  }
}

}  // namespace rudazu
