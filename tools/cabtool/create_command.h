// `cabtool create`: makes a cabinet, or a set of cabinets, from files and
// folders.
#pragma once

namespace cabtool {

// The usage of the command, for the tool's help.
extern const char* const kCreateUsage;

// Runs the command on its arguments (those after "create"); the exit code.
int RunCreate(int argc, char** argv);

}  // namespace cabtool
