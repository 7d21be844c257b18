// The option parser of the simulation scripts, fed arbitrary command lines: one word
// per line of the input, the first being the program's name. Besides crashes and
// undefined behaviour, checks that every outcome is one the parser may give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rizuze/command_line.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool has_word(const std::vector<std::string>& words, const char* w) {
  for (std::size_t i = 1; i < words.size(); ++i)
    if (words[i] == w) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      words.emplace_back();
    else
      words.back() += static_cast<char>(data[i]);
  }
  const std::string script = "fuzz";
  const rizuze::CommandLine r = rizuze::parse_command_line(words, script);
  const std::string usage = rizuze::usage_text(script, words[0]);
  if (!r.exit_status) {
    check(r.message.empty());
    check(!r.debug || has_word(words, "-d"));
    check(!r.live || has_word(words, "-l"));
    check(!r.file || has_word(words, "-o"));
  } else if (*r.exit_status == 0) {
    check(r.message == usage);
    check(has_word(words, "-help") || has_word(words, "--help"));
  } else {
    check(*r.exit_status == 2);
    // The error's line, then the usage text.
    check(r.message.rfind(words[0] + ": ", 0) == 0);
    check(r.message.size() > usage.size() &&
          r.message.compare(r.message.size() - usage.size(), usage.size(), usage) == 0);
  }
  return 0;
}
