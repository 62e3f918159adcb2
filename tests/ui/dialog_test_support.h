// A dialog controller started on a fake window made from its template, with
// the generated texts in one language.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/fake_platform.h"
#include "support/fake_window.h"
#include "ui/texts.h"

namespace pellumbra::testing {

struct UiLanguage {
  const char* name;
  LanguageSlot slot;
  uint16_t languageId;
};

constexpr UiLanguage kUiLanguages[] = {
    {"English", LanguageSlot::English, 1033},
    {"German", LanguageSlot::German, 1031},
    {"French", LanguageSlot::French, 1036},
};

class DialogRig {
 public:
  explicit DialogRig(LanguageSlot slot = LanguageSlot::English, uint16_t languageId = 1033)
      : slot_(slot), resources(slot) {
    system.langId = languageId;
  }

  // Loads the controller's template into the window and runs its start.
  void Start(DialogController& controller) {
    window.LoadTemplate(controller.TemplateId(), slot_);
    window.Attach(&controller);
    window.Init();
  }

  LanguageSlot slot_;
  TableResources resources;
  FakeSystem system;
  FakeUserInterface ui;
  Texts texts{resources, ui, system};
  FakeWindow window;
};

inline std::string LanguageName(const ::testing::TestParamInfo<UiLanguage>& info) {
  return info.param.name;
}

}  // namespace pellumbra::testing
