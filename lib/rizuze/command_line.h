#pragma once
// The command line of a simulation script: the options -d, -l and -o, and the help
// and error texts. Pure, so that it is tested without a display.
#include <optional>
#include <string>
#include <vector>

namespace rizuze {

struct CommandLine {
  bool debug = false;               // -d
  bool live = false;                // -l
  std::optional<std::string> file;  // -o word
  // Set when the program must end at once: 0 after the help text (message goes to
  // standard output), 2 after an error (message goes to standard error).
  std::optional<int> exit_status;
  std::string message;
};

// words[0] is the program's invocation name; the other words are parsed in order.
// Words that are not options are ignored.
CommandLine parse_command_line(const std::vector<std::string>& words,
                               const std::string& script_name);

// The usage message followed by one line per option.
std::string usage_text(const std::string& script_name, const std::string& program);

// Parses and, on help or an error, prints the message and ends the process.
CommandLine handle_command_line(const std::vector<std::string>& words,
                                const std::string& script_name);

// The words recorded by set_command_line (declared with the script runner).
const std::vector<std::string>& command_line();

}  // namespace rizuze
