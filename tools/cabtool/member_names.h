// How cabtool compares, matches, shows and writes the names that a cabinet
// stores for its members. Names are bytes (normally UTF-8, or a code page),
// with backslashes between folder parts.
#pragma once

#include <string>

namespace cabtool {

// True when two names differ at most in letter case (of ASCII and Latin-1
// letters in UTF-8) and in the kind of slash between their parts.
bool SameNameNoCase(const std::string& a, const std::string& b);

// True when the name matches the pattern, in which "*" stands for any run of
// characters (slashes too) and "?" for one character (a UTF-8 sequence);
// letter case and the kind of slash do not matter, as for SameNameNoCase.
bool MatchesPattern(const std::string& pattern, const std::string& name);

// True when the text holds a wildcard.
bool IsPattern(const std::string& text);

// The name as cabtool prints it: slashes between its parts, and every
// control byte or byte outside valid UTF-8 written as \xHH, so that a stored
// name cannot move the cursor or change the terminal.
std::string DisplayName(const std::string& stored);

// A stored name made safe to write below a destination folder: backslashes
// become slashes, and drive letters, leading slashes, "." and ".." segments
// are removed. Returns true when anything had to be removed.
bool SanitizeMemberName(const std::string& stored, std::string& safe);

}  // namespace cabtool
