#include "rudazu/rudazumain.h"

#include <cstdio>

#include "rudazu/renderinit.h"
#include "rudazu/sysinit.h"

namespace rudazu {

void rudazumain_init() {
  std::puts("* Loading rudazumain");
  Geometry& g = geometry();
  g.width = iscale(g.width);
  g.height = iscale(g.height);
  g.fwidth = g.width;
  g.fheight = g.height;
  load_frame_clock();
  install_signal_handlers();
}

void startup(int argc, char** argv) {
  sysinit(argc, argv);
  reset_settings();  // the drawing-area geometry at its initial values
  renderinit();
  rudazumain_init();
}

}  // namespace rudazu
