#pragma once
// The devices of `display`: the window, the bitmap device with the window's screenshots,
// and the page devices (through the file device).
#include <optional>
#include <string>
#include <vector>

#include "rudazu/objects.h"
#include "rudazu/settings.h"

namespace rudazu {

// Shows the objects on a device: GL opens the window and runs its loop until it is
// closed; BMP draws one frame into a bitmap file; PNG and PDF write the page the window
// would show to `output` (default rudazu.png or rudazu.pdf) through the file device, in
// the format the name's extension gives.
void display(std::vector<plot_object> objects, std::optional<plot_device> dev = std::nullopt,
             bool fullscreen = false, std::optional<std::string> output = std::nullopt);

// Saves the open window as a bitmap, read from the current read buffer.
void sdl_screenshot(const std::string& file = "rudazu.bmp");
// Draws the objects once into a fresh iconified window and saves them as a bitmap.
void write_bmp(const std::string& file, std::vector<plot_object> objects);

}  // namespace rudazu
