// The command-line conventions of cabtool's commands: options anywhere
// among the operands, short options alone, bundled (-qv) or with the value
// attached (-dDIR) or following (-d DIR), long options with "=VALUE" or the
// value following, "--" ending the options, and "-" as an operand.
#pragma once

#include <string>
#include <vector>

namespace cabtool {

struct OptionDefinition {
  char shortName;        // '\0': long form only
  const char* longName;  // without the leading "--"
  bool takesValue;
};

struct ParsedOption {
  const OptionDefinition* definition;
  std::string value;
};

struct ParsedArguments {
  std::vector<ParsedOption> options;  // in the order given
  std::vector<std::string> operands;
};

// Splits arguments into the defined options and the operands. False with a message
// that names the option ("unknown option -x", "option --directory needs a
// value") when the arguments do not fit.
bool ParseArguments(const std::vector<std::string>& arguments,
                    const std::vector<OptionDefinition>& definitions, ParsedArguments& parsed,
                    std::string& error);

}  // namespace cabtool
