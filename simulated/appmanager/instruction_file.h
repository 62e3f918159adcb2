// The App Manager's instruction file: an INI text whose [CEAppManager]
// section names the component, whose component section lists its cabinets.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pellumbra {

struct Instructions {
  std::string component;
  std::string description;
  std::vector<std::string> cabinets;  // as listed, relative to the file's folder
};

// nullopt, with the reason in error, when the text names no component or the
// component lists no cabinet.
std::optional<Instructions> ParseInstructions(const std::string& text, std::string& error);

}  // namespace pellumbra
