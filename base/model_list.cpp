#include "base/model_list.h"

#include <new>

namespace pellumbra {

bool ModelList::Append(const ModelEntry& entry) {
  try {
    entries_.push_back(entry);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace pellumbra
