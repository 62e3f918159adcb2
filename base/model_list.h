// The Smartphone models the user may choose from, in the order they were
// appended; duplicates are kept.
#pragma once

#include <string>
#include <vector>

namespace pellumbra {

struct ModelEntry {
  std::string displayName;
  std::string packageUrl;
};

class ModelList {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  // index must lie in 0 .. Count()-1.
  const ModelEntry& At(int index) const { return entries_[static_cast<size_t>(index)]; }
  // False, with nothing added, only when memory runs out.
  bool Append(const ModelEntry& entry);
  void Clear() { entries_.clear(); }

 private:
  std::vector<ModelEntry> entries_;
};

}  // namespace pellumbra
