/*
 * Keeps the process's command-line words and an interactive flag in file-level state, and turns
 * the words into a CommandLine. parse_command_line only fills in fields: it reports help and
 * errors through exit_status and message. handle_command_line is the step that prints and ends the
 * process. command_line() returns an empty list until set_command_line has run.
 */
#include "rizuze/command_line.h"

#include <cstdio>
#include <cstdlib>

#include "rizuze/script.h"

namespace rizuze {

namespace {

// A function-local static is built on first use, whatever order static objects in other files are
// set up in.
std::vector<std::string>& recorded_words() {
  static std::vector<std::string> words;
  return words;
}

struct OptionDoc {
  const char* key;
  const char* doc;
};

// The usage lines follow this table's order. Parsing compares the words itself and does not read
// this table.
constexpr OptionDoc option_docs[] = {
    {"-d", "debug trace"},
    {"-l", "Open live simulation"},
    {"-o", "Dumps data in two files name-(log and pop).csv"},
    {"-help", " Display this list of options"},
    {"--help", " Display this list of options"},
};

}  // namespace

namespace {
// Only a host that loads the model interactively sets it; a standalone program never does.
bool interactive_host = false;
}  // namespace

bool interactive() { return interactive_host; }

void set_interactive(bool on) { interactive_host = on; }

void set_command_line(int argc, char** argv) {
  auto& words = recorded_words();
  words.assign(argv, argv + argc);
}

const std::vector<std::string>& command_line() { return recorded_words(); }

std::string usage_text(const std::string& script_name, const std::string& program) {
  std::string text = script_name + "\n\nUsage:" + program + " [-l] [-o file]\n";
  for (const OptionDoc& o : option_docs) {
    text += "  ";
    text += o.key;
    text += ' ';
    text += o.doc;
    text += '\n';
  }
  return text;
}

CommandLine parse_command_line(const std::vector<std::string>& words,
                               const std::string& script_name) {
  CommandLine r;
  // With no words the loop never runs, so the default CommandLine comes back.
  const std::string program = words.empty() ? std::string() : words[0];
  // Sets status 2 and returns a copy of r whose message is the given line followed by the usage
  // text.
  auto error = [&](const std::string& first_line) {
    r.exit_status = 2;
    r.message = first_line + usage_text(script_name, program);
    return r;
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-d") {
      r.debug = true;
    } else if (w == "-l") {
      r.live = true;
    } else if (w == "-o") {
      // -o as the last word is an error. Otherwise the next word is taken whatever it is, even
      // "-l", and is skipped by the loop. A later -o replaces an earlier one.
      if (i + 1 == words.size())
        return error(program + ": option '" + w + "' needs an argument.\n");
      r.file = words[++i];
    } else if (w == "-help" || w == "--help") {
      r.exit_status = 0;
      r.message = usage_text(script_name, program);
      return r;
    } else if (w.size() > 1 && w[0] == '-') {
      return error(program + ": unknown option '" + w + "'.\n");
    }
  }
  return r;
}

CommandLine handle_command_line(const std::vector<std::string>& words,
                                const std::string& script_name) {
  CommandLine r = parse_command_line(words, script_name);
  if (r.exit_status) {
    // stdout is flushed first so that earlier output comes out before the message, even when the
    // message goes to stderr.
    std::fflush(stdout);
    std::FILE* out = *r.exit_status == 0 ? stdout : stderr;
    std::fputs(r.message.c_str(), out);
    std::fflush(out);
    std::exit(*r.exit_status);
  }
  return r;
}

}  // namespace rizuze
