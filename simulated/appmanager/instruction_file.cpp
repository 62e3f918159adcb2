/*
 * Reads INI text into a map of sections and follows it from the fixed section to the component it
 * names. ReadSections lowers section and key names, so ParseInstructions must look them up in
 * lower case. Values keep their spelling.
 */
#include "simulated/appmanager/instruction_file.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace pellumbra {
namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // "  a b " has its first character at 2 and its last at 4, giving length 3.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Lower(std::string text) {
  // The unsigned char matters: std::tolower is undefined for negative values other than EOF.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

using Sections = std::map<std::string, std::map<std::string, std::string>>;  // lower-case names

Sections ReadSections(const std::string& text) {
  Sections sections;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = Lower(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Only the first '=' splits, so "X = a=b" stores "a=b" under "x". A repeated key replaces the
    // earlier value, and repeated sections merge.
    sections[section][Lower(Trim(line.substr(0, equals)))] = Trim(line.substr(equals + 1));
  }
  return sections;
}

}  // namespace

std::optional<Instructions> ParseInstructions(const std::string& text, std::string& error) {
  Sections sections = ReadSections(text);
  Instructions result;
  // Indexing a map creates what is absent, so a missing section or key reads as empty and meets
  // the check below.
  result.component = sections["ceappmanager"]["component"];
  if (result.component.empty()) {
    error = "the [CEAppManager] section names no Component";
    return std::nullopt;
  }
  auto& component = sections[Lower(result.component)];
  result.description = component["description"];
  std::istringstream list(component["cabfiles"]);
  std::string cabinet;
  // Blank items are skipped: "a.cab, ,b.cab," gives two cabinets, in listed order.
  while (std::getline(list, cabinet, ','))
    if (!Trim(cabinet).empty()) result.cabinets.push_back(Trim(cabinet));
  if (result.cabinets.empty()) {
    error = "the [" + result.component + "] section lists no CabFiles";
    return std::nullopt;
  }
  return result;
}

}  // namespace pellumbra
