// The shared cabinet corpora lie beside the checkout in CI, not in a user's
// clone: the tests over them skip with one line when they are absent.
#pragma once

#include <filesystem>
#include <string>

namespace cabtest {

inline const std::filesystem::path kCabCorpus =
    std::filesystem::path(PELLUMBRA_FIXTURES_DIR) / "cab";

inline bool CabCorpusPresent() { return std::filesystem::exists(kCabCorpus / "MANIFEST.tsv"); }

inline std::string CabCorpusAbsent() {
  return "the shared cabinet corpus " + kCabCorpus.string() + " is absent";
}

}  // namespace cabtest

#define SKIP_WITHOUT_CAB_CORPUS()                                                 \
  do {                                                                            \
    if (!cabtest::CabCorpusPresent()) GTEST_SKIP() << cabtest::CabCorpusAbsent(); \
  } while (false)
