// The user's language as the licence text and the model list choose by it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system.h"

namespace pellumbra {

// On NT-family systems the user's default (regional) language; elsewhere the
// UI language when the system has that function.
uint16_t GetUiLanguage(SystemInfo& system);

// "LANGID %d SUBLANGID %d" or "LANGID %d" for a language id: primary
// language = low 10 bits, sublanguage = the high 6 bits.
std::string LanguageTag(uint16_t languageId, bool withSublanguage);
std::string FormatLanguageTag(SystemInfo& system, bool withSublanguage);

}  // namespace pellumbra
