#include "rudazu/rudazumain.h"

#include <cstdio>

#include "rudazu/renderinit.h"
#include "rudazu/sysinit.h"

namespace rudazu {

void rudazumain_init() {
  std::puts("* Loading rudazumain");
  geometry_t& g = geometry();
  g.width = iscale(g.width);
  g.height = iscale(g.height);
  g.fwidth = g.width;
  g.fheight = g.height;
  load_frame_clock();
  install_signal_handlers();
}

void startup(int argc, char** argv) {
  // Before sysinit makes the temporary directory, so that no signal can end the program
  // between its making and the handlers that remove it.
  install_exit_handlers();
  sysinit(argc, argv);
  reset_settings();  // the drawing-area geometry at its initial values
  renderinit();
  rudazumain_init();
}

}  // namespace rudazu
