// --help and --version, answered alike by every program of the project: on
// standard output, with exit code 0.
#pragma once

#include <optional>

namespace pellumbra {

// The exit code when the only argument asks for help (printing usage, a
// text of one or more lines) or for the version; nothing otherwise.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, const char* usage);

}  // namespace pellumbra
