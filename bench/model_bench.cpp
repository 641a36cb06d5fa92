// What opening and checking the model adds to start-up: the file read whole into memory and
// its two entries read through (their checksums), then the application copy's two entries
// hashed, or a downloaded copy's whole file hashed, from the bytes read.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <filesystem>
#include <string>

#include "engine/model_bundle.h"
#include "model.h"
#include "test_support.h"

namespace {

using plumbline::engine::ModelBundle;

void BM_OpenBundle(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ModelBundle(PLUMBLINE_MODEL_TASK).archive().data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(PLUMBLINE_MODEL_TASK)));
}
BENCHMARK(BM_OpenBundle)->Unit(benchmark::kMillisecond);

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
  using plumbline::testing::write_file;
  const plumbline::testing::TempDir dir;
  const plumbline::testing::ScopedEnv local_app_data("LOCALAPPDATA", dir.path().c_str());
  const std::filesystem::path user = plumbline::user_model_path();
  std::filesystem::create_directories(user.parent_path());
  {
    const ModelBundle setup(PLUMBLINE_MODEL_TASK);
    const auto text = [](const plumbline::engine::ModelBytes& model) {
      return std::string(model.bytes.begin(), model.bytes.end());
    };
    std::string landmarks = text(setup.pose_landmarks_detector());
    landmarks[0] = 'X';
    plumbline::testing::write_zip(user, {{std::string(plumbline::engine::POSE_DETECTOR_ENTRY), text(setup.pose_detector())},
                                         {std::string(plumbline::engine::POSE_LANDMARKS_ENTRY), landmarks}});
  }
  const QByteArray zipped = QByteArray::fromStdString(plumbline::testing::read_file(user));
  write_file(plumbline::digest_record_path(user),
             QCryptographicHash::hash(zipped, QCryptographicHash::Sha256).toHex().toStdString() + "  " +
                 user.filename().string() + "\n");
  const ModelBundle bundle(user);
  for (auto _ : state) plumbline::verify_model(bundle);
}
BENCHMARK(BM_VerifyDownloadedCopy)->Unit(benchmark::kMillisecond);

}  // namespace
