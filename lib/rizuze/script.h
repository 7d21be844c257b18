#pragma once
// The script runner: turns a simulation script into a command-line program with the
// options -d, -l and -o.
#include <functional>
#include <optional>
#include <string>

#include "rizuze/command_line.h"
#include "rizuze/world.h"

namespace rizuze {

// True only inside an interactive host; a standalone program has none.
bool interactive();

struct ScriptOptions {
  bool force = false;
  bool live = false;
  std::string file;  // base name of the CSV dump; empty: nothing is dumped
};

std::optional<World> run_from_script(const ScriptOptions& options, double days, int dt,
                                     const std::string& name,
                                     const std::function<World()>& make_world);

// The process's command-line words, recorded by the program's main.
void set_command_line(int argc, char** argv);

// What the runner does in the window: the live run (-l) and the charts after a run.
// A program built with the views gives them with use_script_window
// (rizuze/script_window.h); without them the runner needs no display library at all,
// refuses -l and skips the charts, each with a message.
struct ScriptWindow {
  std::function<void(World&)> live;    // runs the world live until the window closes
  std::function<void(World&)> charts;  // shows the charts of the world's log
};
void set_script_window(ScriptWindow window);

}  // namespace rizuze
