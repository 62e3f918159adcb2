#include "resources/dialog_templates.h"

namespace pellumbra {

const DialogTemplate* FindDialogTemplate(int id) {
  for (const DialogTemplate& dialog : DialogTemplates())
    if (dialog.id == id) return &dialog;
  return nullptr;
}

}  // namespace pellumbra
