#include "live.h"

#include <signal.h>

#include <cstdlib>
#include <string>

#include "failure.h"
#include "host.h"
#include "rizuze/parameters.h"
#include "rizuze/script.h"
#include "rizuze/world.h"

#ifdef RIZUZE_PYTHON_VIEWS
#include "rizuze/script_window.h"
#include "rizuze/views.h"
#include "rudazu/rudazumain.h"
#endif

namespace host {

namespace {

using rizuze::World;

#ifdef RIZUZE_PYTHON_VIEWS

bool has_display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

// The engine starts the first time a window is needed, not at import: a notebook
// without a display never loads it. Its start-up installs handlers of SIGINT and SIGUSR1
// that end the process; Python's are put back.
void ensure_engine() {
  static bool started = false;
  if (started) return;
  struct sigaction interrupt {
  }, user{};
  sigaction(SIGINT, nullptr, &interrupt);
  sigaction(SIGUSR1, nullptr, &user);
  char name[] = "python";
  char* argv[] = {name, nullptr};
  rudazu::startup(1, argv);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGUSR1, &user, nullptr);
  started = true;
}

volatile sig_atomic_t window_interrupted = 0;

extern "C" void on_window_interrupt(int) {
  window_interrupted = 1;
  rudazu::interrupt();  // closes the window after its frame
}

// While it lives, Ctrl-C closes the open window (Python sees a KeyboardInterrupt once
// the window is closed) instead of waiting for Python's turn, which comes only after.
class WindowInterrupt {
 public:
  WindowInterrupt() {
    window_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = on_window_interrupt;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &previous_);
  }
  ~WindowInterrupt() { sigaction(SIGINT, &previous_, nullptr); }
  WindowInterrupt(const WindowInterrupt&) = delete;
  WindowInterrupt& operator=(const WindowInterrupt&) = delete;
  bool interrupted() const { return window_interrupted != 0; }

 private:
  struct sigaction previous_ {};
};

void live(World& w) {
  if (!has_display())
    throw std::runtime_error(
        "live() needs a display, and DISPLAY is not set: run it on a desktop, or under a "
        "virtual X server (xvfb-run)");
  const ModelLock lock;
  const WindowInterrupt ctrl_c;
  try {
    run_model([&] {
      ensure_engine();
      rizuze::run(w);
    });
  } catch (const rudazu::Window_error& e) {
    throw std::runtime_error(std::string("live() could not open a window on the display ") +
                             std::getenv("DISPLAY") + ": " + e.what());
  }
  if (ctrl_c.interrupted()) raise_keyboard_interrupt();
}

#endif

// The runner is the model's and needs no window: built without the views, it skips the
// charts, and a live run is refused here (the runner would end the process).
py::object run_from_script(const std::string& name, const py::object& make_world, double days,
                           int dt, bool force, bool live, const std::string& file) {
  const ModelLock lock;
#ifdef RIZUZE_PYTHON_VIEWS
  const WindowInterrupt ctrl_c;
  if (force && live && !has_display())
    throw std::runtime_error("run_from_script(live=True) needs a display, and DISPLAY is not set");
  // A forced run opens windows on a display: live, or for the charts after a batch run.
  const bool windows = force && has_display();
#else
  if (force && live)
    throw std::runtime_error(
        "run_from_script(live=True) needs the window, and the module was built without it "
        "(RIZUZE_BUILD_VIEWS=OFF)");
#endif
  // The world that make_world returns is moved into the runner and back into the same
  // Python object, which is then returned.
  py::object made;
  const std::function<World()> make = [&]() -> World {
    const py::gil_scoped_acquire gil;
    made = make_world();
    if (!py::isinstance<World>(made))
      throw py::type_error("make_world must return a World (got " +
                           py::repr(made).cast<std::string>() + ")");
    return std::move(made.cast<World&>());
  };
  std::optional<World> world;
  try {
    run_model([&] {
#ifdef RIZUZE_PYTHON_VIEWS
      if (windows) ensure_engine();
#endif
      world = rizuze::run_from_script({force, live, file}, days, dt, name, make);
    });
#ifdef RIZUZE_PYTHON_VIEWS
  } catch (const rudazu::Window_error& e) {
    throw std::runtime_error(std::string("run_from_script could not open a window: ") + e.what());
#endif
  } catch (const rizuze::ParameterError&) {
    throw;
  } catch (const rizuze::Failure& e) {
    // The dump's files could not be written: the system's error.
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
  }
  if (!world) return py::none();
  made.cast<World&>() = std::move(*world);
  return made;
}

}  // namespace

void define_live(py::module_& m) {
  m.def(
      "live",
      [](World& w) {
#ifdef RIZUZE_PYTHON_VIEWS
        live(w);
#else
        (void)w;
        throw std::runtime_error("live() is not available: the module was built without views");
#endif
      },
      py::arg("world"),
      "Opens the live view of the world and runs it with the window's clock (one day a "
      "second) until the window is closed ('q' or Escape), then prints the report. "
      "Ctrl-C closes the window and raises KeyboardInterrupt. Raises RuntimeError "
      "without a display.");
}

void define_script(py::module_& m) {
#ifdef RIZUZE_PYTHON_VIEWS
  // The runner's live run and charts; the engine itself starts only when a window opens.
  rizuze::use_script_window();
#endif
  m.def("run_from_script", &run_from_script, py::arg("name"), py::arg("make_world"),
        py::arg("days") = 100.0, py::arg("dt") = 100, py::kw_only(), py::arg("force") = false,
        py::arg("live") = false, py::arg("file") = "",
        "The script runner. Inside Python it refuses to run, with a message, and returns "
        "None, unless force=True: it then builds the world with make_world(), runs it live "
        "or for `days` in steps of dt, writes FILE-log.csv and FILE-pop.csv when file is "
        "given, shows the charts when there is a display, and returns the world. The "
        "command line is not read.");
}

}  // namespace host
