#include "platform/posix/terminal/terminal_texts.h"

#include "platform/posix/posix_resources.h"

namespace pellumbra {

std::string TerminalText(TerminalTextId id, LanguageSlot slot) {
  return PosixResources(slot).String(id);
}

}  // namespace pellumbra
