#include "tools/cabtool/command_line.h"

namespace cabtool {
namespace {

const OptionSpec* FindShort(const std::vector<OptionSpec>& specs, char name) {
  for (const OptionSpec& spec : specs)
    if (spec.shortName != '\0' && spec.shortName == name) return &spec;
  return nullptr;
}

const OptionSpec* FindLong(const std::vector<OptionSpec>& specs, const std::string& name) {
  for (const OptionSpec& spec : specs)
    if (name == spec.longName) return &spec;
  return nullptr;
}

}  // namespace

bool ParseArguments(const std::vector<std::string>& arguments,
                    const std::vector<OptionSpec>& specs, ParsedArguments& parsed,
                    std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      parsed.operands.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument[1] == '-') {
      size_t equals = argument.find('=');
      std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* spec = FindLong(specs, name);
      if (!spec) {
        error = "unknown option --" + name;
        return false;
      }
      ParsedOption option{spec, {}};
      if (!spec->takesValue) {
        if (equals != std::string::npos) {
          error = "option --" + name + " takes no value";
          return false;
        }
      } else if (equals != std::string::npos) {
        option.value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        option.value = arguments[++i];
      } else {
        error = "option --" + name + " needs a value";
        return false;
      }
      parsed.options.push_back(option);
    } else {
      for (size_t k = 1; k < argument.size(); ++k) {
        const OptionSpec* spec = FindShort(specs, argument[k]);
        if (!spec) {
          error = std::string("unknown option -") + argument[k];
          return false;
        }
        ParsedOption option{spec, {}};
        if (spec->takesValue) {
          if (k + 1 < argument.size()) {
            option.value = argument.substr(k + 1);
          } else if (i + 1 < arguments.size()) {
            option.value = arguments[++i];
          } else {
            error = std::string("option -") + argument[k] + " needs a value";
            return false;
          }
          k = argument.size();
        }
        parsed.options.push_back(option);
      }
    }
  }
  return true;
}

}  // namespace cabtool
