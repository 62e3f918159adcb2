/*
 * Sorts arguments into options and operands in one left-to-right pass, looking each option up by
 * letter or long name in the caller's table. The first misfit stops the pass with a message, and
 * what was gathered until then stays in parsed. Every ParsedOption points into that table, so the
 * table must outlive the result.
 */
#include "tools/cabtool/command_line.h"

namespace cabtool {
namespace {

const OptionDefinition* FindShort(const std::vector<OptionDefinition>& definitions, char name) {
  for (const OptionDefinition& definition : definitions)
    if (definition.shortName != '\0' && definition.shortName == name) return &definition;
  return nullptr;
}

const OptionDefinition* FindLong(const std::vector<OptionDefinition>& definitions,
                                 const std::string& name) {
  for (const OptionDefinition& definition : definitions)
    if (name == definition.longName) return &definition;
  return nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& arguments,
                    const std::vector<OptionDefinition>& definitions, ParsedArguments& parsed,
                    std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is too short to be an option and becomes an operand, as does everything after
    // "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      parsed.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument[1] == '-') {
      size_t equals = argument.find('=');
      // For --size=10k equals is 6, so the name is the 4 characters from position 2.
      std::string name =
          argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionDefinition* definition = FindLong(definitions, name);
      if (!definition) {
        error = "unknown option --" + name;
        return false;
      }
      ParsedOption option{definition, {}};
      if (!definition->takesValue) {
        if (equals != std::string::npos) {
          error = "option --" + name + " takes no value";
          return false;
        }
      } else if (equals != std::string::npos) {
        option.value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is taken whatever it looks like, even "--"; the ++i keeps it from
        // being parsed again.
        option.value = arguments[++i];
      } else {
        error = "option --" + name + " needs a value";
        return false;
      }
      parsed.options.push_back(option);
    } else {
      for (size_t k = 1; k < argument.size(); ++k) {
        const OptionDefinition* definition = FindShort(definitions, argument[k]);
        if (!definition) {
          error = std::string("unknown option -") + argument[k];
          return false;
        }
        ParsedOption option{definition, {}};
        if (definition->takesValue) {
          if (k + 1 < argument.size()) {
            option.value = argument.substr(k + 1);
          } else if (i + 1 < arguments.size()) {
            option.value = arguments[++i];
          } else {
            error = std::string("option -") + argument[k] + " needs a value";
            return false;
          }
          // No letters are left once a value is taken, so this ends the bundle: -qdDIR gives q,
          // then d with DIR.
          k = argument.size();
        }
        parsed.options.push_back(option);
      }
    }
  }
  return true;
}

}  // namespace cabtool
