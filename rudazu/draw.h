#pragma once
// Drawing plot objects with OpenGL, in the GL device's coordinates: the drawing area is
// the unit square.
#include <optional>

#include "rudazu/objects.h"
#include "rudazu/settings.h"

namespace rudazu {

// Draws one object now; for use inside User callbacks.
void object_plot(plot_device dev, const plot_object& o, const std::optional<view_t>& v,
                 bool counting = true);
// Draws an object or a group of objects; a View governs what follows it in its sheet.
void draw(plot_device dev, const plot_object& o, const std::optional<view_t>& v);
// Makes c the drawing colour.
void select_color(const color_t& c);

}  // namespace rudazu
