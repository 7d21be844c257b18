#pragma once
// Render start-up (monitor resolution, scale), text images and drawing them.
#include <optional>
#include <string>

#include "rudazu/objects.h"

namespace rudazu {

std::optional<int> get_dpi();
void init();
text_image_t text_image(const std::string& s, int size, bool latex);

}  // namespace rudazu
