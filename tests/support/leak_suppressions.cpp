// The leak checker of the sanitizer build: X11, GLX, Mesa and SDL keep allocations for
// the life of the process (visual lists, display-connection data, the driver's state),
// which it would report at exit once a window has been opened. Only these libraries
// are excused; allocations of the engine, the model and the views are still checked.
// Slow unwinding on malloc is not asked for: it deadlocks inside the unwinder when the
// software GL driver registers the code it has just compiled.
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
