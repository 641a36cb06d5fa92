// What the one-copy claim costs the running copy: the look for a later start's request that the
// main loop makes on every pass (about a hundred a second), and the claim itself at start-up.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/single_instance.h"

namespace {

std::filesystem::path runtime_folder() {
  const auto dir = std::filesystem::temp_directory_path() / ("plumbline-bench-runtime-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);  // as a runtime folder is
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  return dir;
}

void BM_ShowRequested(benchmark::State& state) {
  const auto dir = runtime_folder();
  {
    plumbline::SingleInstance instance("plumbline-bench");
    for (auto _ : state) benchmark::DoNotOptimize(instance.show_requested());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ShowRequested);

void BM_ClaimAtStartUp(benchmark::State& state) {
  const auto dir = runtime_folder();
  for (auto _ : state) {
    plumbline::SingleInstance instance("plumbline-bench");
    benchmark::DoNotOptimize(instance.first());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ClaimAtStartUp)->Unit(benchmark::kMicrosecond);

}  // namespace
