// The scenario reader, fed arbitrary files: a file that is no valid scenario must give
// an InputError, whose message the experiment program prints with its input status,
// and never another kind of exception, a crash or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "experiment/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    experiment::parse_scenario(text, "fuzz.toml");
  } catch (const experiment::InputError&) {
  }
  return 0;
}
