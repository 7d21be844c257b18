#include "experiment/toml.h"

#include <algorithm>

namespace experiment {

namespace {

bool starts(std::string_view text, std::size_t i, std::string_view s) {
  return text.substr(i, s.size()) == s;
}

// The end of a string that opens at i with `quote` ("\"", "'", "\"\"\"" or "'''"): the
// index just past its closing delimiter, or, for a string left open, of its line (one
// line strings) or of the text.
std::size_t string_end(std::string_view text, std::size_t i, std::string_view quote) {
  const bool escapes = quote[0] == '"', multi_line = quote.size() == 3;
  std::size_t j = i + quote.size();
  while (j < text.size()) {
    if (escapes && text[j] == '\\') {
      j += 2;
    } else if (starts(text, j, quote)) {
      j += quote.size();
      // A multi-line string may end with one or two quotes of its own before the
      // delimiter: the delimiter is the last three.
      for (int extra = 0; multi_line && extra < 2 && j < text.size() && text[j] == quote[0];
           ++extra)
        ++j;
      return j;
    } else if (!multi_line && text[j] == '\n') {
      return j;
    } else {
      ++j;
    }
  }
  return text.size();
}

TextPosition position_of(std::string_view text, std::size_t offset) {
  TextPosition p;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // not a continuation byte of UTF-8
      ++p.column;
    }
  }
  return p;
}

}  // namespace

std::optional<TextPosition> first_non_ascii_outside_comments(std::string_view text) {
  std::size_t i = starts(text, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '#') {
      const std::size_t eol = text.find('\n', i);
      i = eol == std::string_view::npos ? text.size() : eol;
    } else if (c == '"' || c == '\'') {
      const std::string_view quote =
          starts(text, i, c == '"' ? "\"\"\"" : "'''") ? text.substr(i, 3) : text.substr(i, 1);
      const std::size_t end = string_end(text, i, quote);
      for (std::size_t k = i; k < end; ++k)
        if (static_cast<unsigned char>(text[k]) >= 0x80) return position_of(text, k);
      i = end;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      return position_of(text, i);
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::string where(const std::string& name, const toml::node& node) {
  return name + ":" + std::to_string(node.source().begin.line);
}

std::vector<std::pair<std::string_view, const toml::node*>> in_file_order(const toml::table& t) {
  std::vector<std::pair<std::string_view, const toml::node*>> entries;
  for (const auto& [k, node] : t) entries.emplace_back(k.str(), &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const auto pa = a.second->source().begin, pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

}  // namespace experiment
