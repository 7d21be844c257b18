#pragma once
// System settings: data directory, personal and temporary directories, the font.
#include <string>

namespace rudazu {

struct SystemSettings {
  std::string data_dir;
  std::string personal_dir;
  std::string tmp_dir;
  bool first_time = true;
  std::string font_path;
  int font_size = 12;
};

SystemSettings& system_settings();
void sysinit(int argc, char** argv);

}  // namespace rudazu
