// The terminal front end's own texts, kept with every other text in the
// string table, in the three languages.
#pragma once

#include <cstdint>
#include <string>

#include "resources/resource_data.h"

namespace pellumbra {

using TerminalTextId = uint16_t;

constexpr TerminalTextId kTextKeys = 2001;  // where no choice has a number
constexpr TerminalTextId kTextEnterKey = 2002;
constexpr TerminalTextId kTextEscapeKey = 2003;
constexpr TerminalTextId kTextScrollKeys = 2004;
constexpr TerminalTextId kTextNoSuchChoice = 2005;
constexpr TerminalTextId kTextNothingChosen = 2006;
constexpr TerminalTextId kTextOr = 2007;
constexpr TerminalTextId kTextTypedChoice = 2008;
constexpr TerminalTextId kTextLinesShown = 2009;
constexpr TerminalTextId kTextNoRows = 2010;
constexpr TerminalTextId kTextInputEnded = 2011;
constexpr TerminalTextId kTextNothingInstalled = 2012;
constexpr TerminalTextId kTextYesOrNo = 2013;  // names the letter for Yes of its language
constexpr TerminalTextId kTextPressEnter = 2014;
constexpr TerminalTextId kTextYesNoButtons = 2015;
constexpr TerminalTextId kTextKeysWithRows = 2016;
constexpr TerminalTextId kTextRowKeys = 2017;
constexpr TerminalTextId kTextNotAvailable = 2018;
constexpr TerminalTextId kTextNoDialogs = 2019;
constexpr TerminalTextId kTextTooSmall = 2020;
constexpr TerminalTextId kTextCancelWord = 2021;  // what Esc does where no Cancel button names it

std::string TerminalText(TerminalTextId id, LanguageSlot slot);

}  // namespace pellumbra
