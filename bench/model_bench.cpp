// What the model check adds to start-up: the application copy's two entries hashed, and a
// downloaded copy's whole file read and hashed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/model_bundle.h"
#include "model.h"

namespace {

using plumbline::engine::ModelBundle;

void BM_VerifyApplicationCopy(benchmark::State& state) {
  const ModelBundle bundle(PLUMBLINE_MODEL_TASK);
  for (auto _ : state) plumbline::verify_model(bundle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(bundle.pose_detector().bytes.size() + bundle.pose_landmarks_detector().bytes.size()));
}
BENCHMARK(BM_VerifyApplicationCopy)->Unit(benchmark::kMillisecond);

// A per-user copy that is not the set-up's bundle (its landmark model's first byte changed):
// the entries fail the pinned digests, and the whole file is then checked against its record.
void BM_VerifyDownloadedCopy(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("plumbline-bench-" + std::to_string(::getpid()));
  setenv("LOCALAPPDATA", dir.c_str(), 1);
  const fs::path user = plumbline::user_model_path();
  const fs::path parts = fs::path(PLUMBLINE_MODEL_TASK).parent_path() / ".parts";
  fs::create_directories(dir / "parts");
  fs::create_directories(user.parent_path());
  const std::string script = "cd '" + (dir / "parts").string() + "' && cp '" + parts.string() + "'/*.tflite . && " +
                             "printf X | dd of=pose_landmarks_detector.tflite bs=1 conv=notrunc status=none && " +
                             "zip -q -0 '" + user.string() + "' *.tflite && sha256sum '" + user.string() + "' > '" +
                             plumbline::digest_record_path(user).string() + "'";
  if (std::system(script.c_str()) != 0) {
    state.SkipWithError("cannot build the downloaded copy");
    return;
  }
  const ModelBundle bundle(user);
  for (auto _ : state) plumbline::verify_model(bundle);
  fs::remove_all(dir);
}
BENCHMARK(BM_VerifyDownloadedCopy)->Unit(benchmark::kMillisecond);

}  // namespace
