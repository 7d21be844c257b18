#pragma once
// A failure of the model: carries the system's message. The model never catches
// it; a program's main turns an uncaught one into the message on standard error.
#include <stdexcept>
#include <string>

namespace rizuze {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace rizuze
