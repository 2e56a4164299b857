// Asset lookup + Brotli decompression of the interface script, against a
// plain copy of the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/assets.h"

namespace {

std::string script_key() {
  for (const auto& e : vantly::embedded_assets()) {
    if (e.key.starts_with("/assets/index-") && e.key.ends_with(".js")) return std::string(e.key);
  }
  return "/index.html";
}

void BM_LookupInterfaceScript(benchmark::State& state) {
  const std::string key = script_key();
  size_t bytes = 0;
  for (auto _ : state) {
    auto asset = vantly::lookup_asset(vantly::embedded_assets(), key, "");
    bytes = asset->bytes.size();
    benchmark::DoNotOptimize(asset);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetLabel(key);
}
BENCHMARK(BM_LookupInterfaceScript);

void BM_PlainCopyOfInterfaceScript(benchmark::State& state) {
  const std::string plain = vantly::lookup_asset(vantly::embedded_assets(), script_key(), "")->bytes;
  for (auto _ : state) {
    std::string copy = plain;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}
BENCHMARK(BM_PlainCopyOfInterfaceScript);

}  // namespace
