/*
 * Sends a list of plot objects to an output device. The window device opens them as one Sheet; BMP
 * draws them through OpenGL and saves the frame buffer; PNG and PDF go through write_figure at the
 * window's size and margins. Every other device throws Not_implemented. sdl_screenshot is the step
 * that copies the current GL frame into an SDL surface and saves it as a BMP file.
 */
#include "rudazu/devices.h"

#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <stdexcept>

#include "rudazu/draw.h"
#include "rudazu/event_loop.h"
#include "rudazu/file_device.h"
#include "rudazu/renderinit.h"
#include "rudazu/window.h"

namespace rudazu {

namespace {

// The page device draws what the window would show, at the window's size.
void write_window_figure(const std::string& file, const std::vector<plot_object>& objects) {
  const geometry_t& g = geometry();
  write_figure(file, objects,
               page{window_width(), window_height(), g.left_margin, g.right_margin, g.top_margin,
                    g.bottom_margin});
}

}  // namespace

void display(std::vector<plot_object> objects, std::optional<plot_device> dev, bool fullscreen,
             std::optional<std::string> output) {
  // With no device given, the renderer's default device is used. Each file device has its own
  // default file name.
  const plot_device d = dev.value_or(render().default_device);
  switch (d) {
    case GL:
      window_routine(GL, plot_object(Sheet{std::move(objects)}), fullscreen);
      return;
    case BMP:
      write_bmp(output.value_or("rudazu.bmp"), std::move(objects));
      return;
    case PNG:
      write_window_figure(output.value_or("rudazu.png"), objects);
      return;
    case X11:
      throw Not_implemented("x11");
    case FIG:
      throw Not_implemented("fig");
    case XFIG:
      throw Not_implemented("xfig");
    case EPS:
      throw Not_implemented("eps");
    case PDF:
      write_window_figure(output.value_or("rudazu.pdf"), objects);
      return;
    case GV:
      throw Not_implemented("gv");
    case IMG:
      throw Not_implemented("img");
  }
}

void sdl_screenshot(const std::string& file) {
  SDL_Surface* screen = SDL_GetVideoSurface();
  if (screen == nullptr) throw std::runtime_error("sdl_screenshot: no window is open");
  glFinish();
  const int t0 = engine_time();
  const int w = screen->w, h = screen->h;
  // The 32-bit surface masks put red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, which
  // matches the packing done in the loop below.
  sdl_surface_handle surf(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0xff0000, 0xff00, 0xff, 0));
  if (!surf) throw std::runtime_error(std::string("sdl_screenshot: ") + SDL_GetError());
  // Three bytes per pixel. For example, 800 by 600 gives 1440000 bytes.
  std::vector<unsigned char> buf(static_cast<size_t>(w) * h * 3);
  // Rows are packed tightly, whatever the width.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, buf.data());
  if (SDL_MUSTLOCK(surf.get())) SDL_LockSurface(surf.get());
  auto* pixels = static_cast<Uint8*>(surf->pixels);
  // glReadPixels gives the bottom row first, while the surface's first row is its top, so GL row j
  // goes to surface row h - 1 - j.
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
  render_settings& r = render();
  const plot_object s(Sheet{std::move(objects)});
  gl_init(false);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  select_color(blue);
  // The object counter is cleared before drawing, so the objects are numbered from 0 in this
  // picture.
  r.object_counter = 0;
  draw(GL, s, std::nullopt);
  // The picture is read from the back buffer before the swap: after a swap its
  // content is undefined, and an iconified window has no visible front buffer.
  glReadBuffer(GL_BACK);
  sdl_screenshot(file);
  // The buffers are swapped and the GL device is closed only after the screenshot has been saved.
  SDL_GL_SwapBuffers();
  close(GL);
}

}  // namespace rudazu
