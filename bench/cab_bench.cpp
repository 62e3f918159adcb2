// Decodes whole cabinets of the shared fixtures through the reader and the
// command-line tool's client, discarding the members.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tools/cabtool/cabinet_session.h"

namespace {

class DiscardingSink : public cabtool::MemberSink {
 public:
  bool Wants(const cabtool::MemberInfo&) override { return true; }
  bool Begin(const cabtool::MemberInfo&) override { return true; }
  bool Write(const void* data, uint32_t size) override {
    benchmark::DoNotOptimize(data);
    bytes += size;
    return true;
  }
  bool End() override { return true; }
  void Abandon() override {}
  int64_t bytes = 0;
};

void DecodeCabinet(benchmark::State& state, const char* relativePath) {
  const std::string path = std::string(PELLUMBRA_FIXTURES_DIR) + "/cab/" + relativePath;
  int64_t bytes = 0;
  for (auto _ : state) {
    DiscardingSink sink;
    std::vector<std::string> errors;
    if (!cabtool::RunCabinets(path, {}, sink, errors)) {
      state.SkipWithError(errors.empty() ? "failed" : errors.front().c_str());
      return;
    }
    bytes += sink.bytes;
  }
  state.SetBytesProcessed(bytes);
}

BENCHMARK_CAPTURE(DecodeCabinet, MszipMixed31Mb, "generated/mszip-mixed-31mb.cab")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCabinet, StoredSet, "cabextract/split-1.cab")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeCabinet, LzxMixedWindow21, "generated/lzx21-mixed.cab")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCabinet, LzxSmallWindow, "generated/lzx15-small-window.cab")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCabinet, QuantumMixed, "generated/quantum-mixed.cab")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeCabinet, QuantumSmallWindow, "generated/quantum-small-window.cab")
    ->Unit(benchmark::kMillisecond);

}  // namespace
