#pragma once
// toml++ 3.3, with guards around two of its faults, found by fuzzing the scenario
// reader. Include toml++ only through this header, so that every use sees the same
// definitions.
//
// 1. It guards some of its parser's own preconditions only with assertions, which
//    malformed files break ("[" alone on a line, "x = [}"): with assertions on, the
//    program aborts; built by clang with NDEBUG, the broken assumption is undefined
//    behaviour. The checks are switched off here: the parser then goes on to report
//    the file's error, as a g++ build with NDEBUG always did.
// 2. Its test for Unicode white space reaches __builtin_unreachable for most code
//    points (an "é" in a key, for one): undefined behaviour in every build. The test
//    runs on characters outside comments, strings included when the parser looks
//    ahead past a quote. A scenario needs no character beyond ASCII but in its
//    comments, so first_non_ascii_outside_comments finds any other one first, and the
//    caller refuses the file before toml++ sees it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#pragma push_macro("NDEBUG")
#undef NDEBUG
#define TOML_ASSERT(expr) static_cast<void>(0)
#include <toml++/toml.h>
#pragma pop_macro("NDEBUG")

namespace experiment {

struct TextPosition {
  std::size_t line = 1, column = 1;  // counted in characters, from 1
};

// Where the first byte beyond ASCII stands outside comments (after a leading
// byte-order mark); nullopt when there is none. A "#" inside a string starts no
// comment.
std::optional<TextPosition> first_non_ascii_outside_comments(std::string_view text);

// "NAME:LINE" of a node, as messages about it start.
std::string where(const std::string& name, const toml::node& node);

// The entries of a table in the order the file gives them (toml++ keeps them by key).
std::vector<std::pair<std::string_view, const toml::node*>> in_file_order(const toml::table& t);

}  // namespace experiment
