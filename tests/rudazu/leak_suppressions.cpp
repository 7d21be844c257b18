// The leak checker of the sanitizer build: X11, GLX, Mesa and SDL keep allocations
// for the life of the process (visual lists, display-connection data, the driver's
// state), which it would report at exit of every test that opens a window. Only
// these libraries are excused; allocations of the engine itself are still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libGLX\n"
         "leak:libGL.so\n"
         "leak:libgallium\n"
         "leak:_dri.so\n"
         "leak:libLLVM\n"
         "leak:libSDL-1.2\n";
}
