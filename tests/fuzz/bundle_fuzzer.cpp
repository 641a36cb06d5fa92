// The model bundle (.task, a zip archive) as the pose landmarker opens it, with any content.
// It either refuses the file with a runtime_error or gives both models' bytes exactly as
// libzip reads the entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

#include "engine/model_bundle.h"
#include "memory_file.h"

using namespace plumbline::engine;

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

Archive open_in_memory(const std::uint8_t* data, std::size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_error_fini(&error);
  if (!source) return nullptr;
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, nullptr);
  if (!archive) zip_source_free(source);
  return Archive(archive);
}

// The entry as libzip reads it; none when it cannot.
bool read_entry(zip_t* archive, std::string_view name, std::vector<std::uint8_t>& out) {
  zip_file_t* file = zip_fopen(archive, std::string(name).c_str(), 0);
  if (!file) return false;
  std::uint8_t piece[4096];
  zip_int64_t got;
  while ((got = zip_fread(file, piece, sizeof piece)) > 0) out.insert(out.end(), piece, piece + got);
  zip_fclose(file);
  return got == 0;
}

void expect_entry(zip_t* archive, std::string_view name, const ModelBytes& model) {
  std::vector<std::uint8_t> expected;
  if (!read_entry(archive, name, expected) || expected.size() != model.bytes.size() ||
      !std::equal(expected.begin(), expected.end(), model.bytes.begin())) {
    std::fprintf(stderr, "the bundle's %s is not the archive's entry\n", std::string(name).c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Archive archive = open_in_memory(data, size);
  const plumbline::fuzzing::MemoryFile file(data, size);
  try {
    const ModelBundle bundle(file.path());
    if (!archive) {
      std::fprintf(stderr, "a bundle opened where libzip finds no archive\n");
      std::abort();
    }
    expect_entry(archive.get(), POSE_DETECTOR_ENTRY, bundle.pose_detector());
    expect_entry(archive.get(), POSE_LANDMARKS_ENTRY, bundle.pose_landmarks_detector());
  } catch (const std::runtime_error&) {
    // Refused with a message naming the file: what the program reports.
  }
  return 0;
}
