// Command lines written as templates: the peer readers' {CAB} and {DIR},
// filled in with quoted paths, and other keys filled in as text.
#pragma once

#include <string>

#include "support/shell_command.h"

namespace cabtest {

// text with every key replaced by value.
inline std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

// A peer's command that extracts cabinet into folder.
inline std::string ExtractCommand(const std::string& pattern, const std::string& cabinet,
                                  const std::string& folder) {
  using pellumbra::testing::ShellQuote;
  return Replace(Replace(pattern, "{CAB}", ShellQuote(cabinet)), "{DIR}", ShellQuote(folder));
}

}  // namespace cabtest
