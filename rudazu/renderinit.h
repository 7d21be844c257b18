#pragma once
// Render start-up (monitor resolution, scale), text images and drawing them.
#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "rudazu/objects.h"

namespace rudazu {

// Owns an SDL surface.
struct sdl_surface_free {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using sdl_surface_handle = std::unique_ptr<SDL_Surface, sdl_surface_free>;

// Runs `cmd` through the shell and returns the first line of its standard output
// (without the line end). No output, a non-zero exit status or a death by signal print
// their diagnostic and give none.
std::optional<std::string> string_of_process(const std::string& cmd);

// Parsers of the first output lines of the monitor queries; each prints its own
// diagnostic when the line is absent or malformed.
std::optional<int> dpi_of_xdpyinfo_line(const std::optional<std::string>& line);
std::optional<int> device_height_of_xrandr_line(const std::optional<std::string>& line);
std::optional<int> pixel_height_of_xrandr_line(const std::optional<std::string>& line);
// Dots per inch from a pixel height and a height in millimetres; none when either is.
std::optional<int> dpi_of_heights(std::optional<int> pixels, std::optional<int> mm);
// Settles the two measures: x from xdpyinfo, r from xrandr.
std::optional<int> combine_dpi(std::optional<int> x, std::optional<int> r);

std::optional<int> get_dpi_from_xdpyinfo();
std::optional<int> get_dpi_from_xrandr();
std::optional<int> get_dpi();

// Measures the monitor, sets gl_scale and resets the render settings.
void init();
// The module's start-up: its loading line, then init.
void renderinit();

// The smallest power of two >= n (1 for n <= 1).
int power_of_two_above(int n);
// Texture size of a w x h string image: a spare transparent row sits below the glyphs.
std::pair<int, int> texture_size(int w, int h);

text_image_t text_image(const std::string& s, int size, bool latex);

enum class tex_mode { Modulate, Replace, Decal, Blend };
// Draws img with its lower-left corner at (x, y) in the GL device's draw coordinates.
// Each distinct image is uploaded once as a texture of the current GL context, and
// texturing is left on for the next image: end_images() turns it off, as anything
// drawn next that is not an image needs. When one texel covers one pixel and no pixel
// centre lies near a border between two texels, only the part of the image that is
// not transparent is drawn: the pixels are the same.
// Consecutive images of one texture and mode wait to be drawn together: flush_images()
// draws them, and end_images() and the next image of another texture do so first.
// Matrices and viewport may change only after flush_images() or end_images(): the
// images drawn after it read them anew.
void draw_image(tex_mode mode, const text_image_t& img, double x, double y);
void flush_images();
void end_images();
// Whether images may be drawn cut to their texels that are not transparent (by default
// they may), and how many have been: the tests draw scenes both ways and compare them.
void set_image_trimming(bool on);
long trimmed_images();
// Drops the textures of the GL context that has just been replaced (a new window, or a
// window made anew by SDL), whose texture names mean nothing in the new one.
void forget_textures();
// Draws a text object in the current colour, vertically centred on its anchor; builds
// and caches its image on first use (or every time while the refresh flag is set). The
// images are also kept by text and size, so that the texts of one glyph render it once.
void draw_text(text_object& t, const std::optional<view_t>& v);

}  // namespace rudazu
