// The terminal front end's own texts, kept with every other text in the
// string table, in the three languages.
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource_data.h"

namespace pellumbra {

enum TerminalTextId : uint16_t {
  kTextKeys = 2001,
  kTextEnterKey = 2002,
  kTextEscapeKey = 2003,
  kTextScrollKeys = 2004,
  kTextNoSuchChoice = 2005,
  kTextNothingChosen = 2006,
  kTextOr = 2007,
  kTextTypedChoice = 2008,
  kTextLinesShown = 2009,
  kTextNoRows = 2010,
  kTextInputEnded = 2011,
  kTextNothingInstalled = 2012,
  kTextYesOrNo = 2013,  // names the letter for Yes of its language
  kTextPressEnter = 2014,
  kTextYesNoButtons = 2015,
};

std::string TerminalText(TerminalTextId id, LanguageSlot slot);

}  // namespace pellumbra
