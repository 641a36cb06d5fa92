/*
 * Checks that a bundle, a zip archive with two stored .tflite entries, gives out the exact bytes
 * of both models or fails with a message that names the file and the problem. Good archives are
 * compared with the separate model files and with short made-up contents. Bad ones go through one
 * parameterised test, where each case supplies a function that makes the file and the message
 * parts to expect. Other tests cover where the bytes lie in memory, how long they stay valid, and
 * that TensorFlow Lite, not the bundle, rejects contents that are no model.
 */
#include "engine/model_bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tflite_model.h"
#include "platform/zip_archive.h"
#include "test_support.h"

namespace plumbline::engine {
namespace {

using ::testing::HasSubstr;
using plumbline::testing::TempDir;

using plumbline::testing::write_zip;
using plumbline::testing::zip_declaring;

// The separate model files are expected in a .parts folder beside the bundle, and serve as the
// reference for what its entries must hold.
std::string part(const std::string& name) {
  return plumbline::testing::read_file(std::filesystem::path(PLUMBLINE_MODEL_TASK).parent_path() / ".parts" / name);
}

std::string as_string(const ModelBytes& model) { return std::string(model.bytes.begin(), model.bytes.end()); }

TEST(ModelBundle, OpensTheSetUpBundleWithBothModelsIntact) {
  const ModelBundle bundle(PLUMBLINE_MODEL_TASK);
  EXPECT_EQ(as_string(bundle.pose_detector()), part("pose_detector.tflite"));
  EXPECT_EQ(as_string(bundle.pose_landmarks_detector()), part("pose_landmarks_detector.tflite"));
}

#ifndef _WIN32
// The file mapping of /proc/self/maps that holds this address, as its path; empty when the
// address lies in none (heap or anonymous memory).
std::string mapped_file_at(const void* address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  while (std::getline(maps, line)) {
    std::uintptr_t from = 0, to = 0;
    // Ranges are half-open: an address equal to `to` belongs to the next mapping. Lines that do
    // not parse or do not hold the address are passed over.
    if (std::sscanf(line.c_str(), "%zx-%zx", &from, &to) != 2 || at < from || at >= to) continue;
    // The fields before the path (range, permissions, offset, device, inode) contain no slash, so
    // the first one begins the path. A line such as [heap] has none and gives an empty string.
    const auto slash = line.find('/');
    return slash == std::string::npos ? std::string() : line.substr(slash);
  }
  return {};
}
#endif

bool lies_within(std::span<const std::uint8_t> part, std::span<const std::uint8_t> whole) {
  // Ends are compared as one past the last byte, so a part that finishes exactly where the whole
  // does still counts as within.
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// The weights lie in the one copy of the file that the bundle read into its own memory, not
// in the file's pages and not in a second copy, and they stay valid for as long as a model
// holds them.
TEST(ModelBundle, ModelBytesLieInTheBundlesOneCopyOfTheFile) {
  TempDir dir;
  const auto path = dir.path() / "copied.task";
  write_zip(path, {{"pose_detector.tflite", part("pose_detector.tflite")},
                   {"pose_landmarks_detector.tflite", part("pose_landmarks_detector.tflite")}});
  // Declared outside the block so that it outlives the bundle, which is destroyed at the closing
  // brace.
  ModelBytes detector;
  {
    const ModelBundle bundle(path);
    detector = bundle.pose_detector();
    // The null first member is enough here: the bundle is alive throughout the expression, and
    // as_string copies the bytes at once.
    EXPECT_EQ(as_string(ModelBytes{nullptr, bundle.archive()}), plumbline::testing::read_file(path));
    EXPECT_TRUE(lies_within(bundle.pose_detector().bytes, bundle.archive()));
    EXPECT_TRUE(lies_within(bundle.pose_landmarks_detector().bytes, bundle.archive()));
#ifndef _WIN32
    EXPECT_EQ(mapped_file_at(bundle.archive().data()), "");
#endif
  }
  // With both the bundle and the file gone, the checks that follow can only succeed if detector
  // itself keeps the bytes alive.
  std::filesystem::remove(path);
  EXPECT_EQ(as_string(detector), part("pose_detector.tflite"));
  TfLiteModel model(detector, "pose_detector.tflite");
  // Loading the model as well shows that the bytes are usable in place, not merely equal to the
  // reference.
  EXPECT_EQ(model.input_shapes(), (std::vector<std::vector<int>>{{1, 224, 224, 3}}));
}

// The byte-by-byte archives are sound where they declare the truth.
TEST(ModelBundle, OpensAnArchiveThatDeclaresTrueSizes) {
  TempDir dir;
  const auto path = dir.path() / "declared.task";
  // The last number is the declared size: DETECTOR has 8 letters and LANDMARKS 9, so both tell the
  // truth.
  plumbline::testing::write_file(path, zip_declaring({{"pose_detector.tflite", "DETECTOR", 8},
                                                      {"pose_landmarks_detector.tflite", "LANDMARKS", 9}}));
  const ModelBundle bundle(path);
  EXPECT_EQ(as_string(bundle.pose_detector()), "DETECTOR");
  EXPECT_EQ(as_string(bundle.pose_landmarks_detector()), "LANDMARKS");
}

TEST(ModelBundle, FindsEntriesByNameWhateverTheirOrderOrCompanions) {
  TempDir dir;
  const auto path = dir.path() / "built.task";
  // The third value, true, deflates the entry. A neighbour may be compressed; the two model
  // entries may not, as the CompressedEntry case shows.
  write_zip(path, {{"notes.txt", "deflated neighbours are fine", true},
                   {"pose_landmarks_detector.tflite", "LANDMARKS"},
                   {"pose_detector.tflite", "DETECTOR"}});
  const ModelBundle bundle(path);
  EXPECT_EQ(as_string(bundle.pose_detector()), "DETECTOR");
  EXPECT_EQ(as_string(bundle.pose_landmarks_detector()), "LANDMARKS");
}

struct BadBundle {
  const char* label;
  // Gets a path in an empty folder and may leave it without a file, make a folder there or write
  // any content.
  std::function<void(const std::filesystem::path&)> make;
  std::vector<std::string> expected;  // parts of the message besides the path
};

class ModelBundleRejects : public ::testing::TestWithParam<BadBundle> {};

TEST_P(ModelBundleRejects, WithAMessageNamingFileAndProblem) {
  TempDir dir;
  const auto path = dir.path() / "pose_landmarker_lite.task";
  GetParam().make(path);
  try {
    ModelBundle bundle(path);
    FAIL() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr(path.string()));
    // Every part must occur, in any order; the text around them is free to change.
    for (const auto& part : GetParam().expected) EXPECT_THAT(e.what(), HasSubstr(part));
  }
}

// Half the file is gone, including the central directory that a zip keeps at its end. Built once
// at program start, as two cases use it.
const std::string task_head = [] {
  std::string task = plumbline::testing::read_file(PLUMBLINE_MODEL_TASK);
  return task.substr(0, task.size() / 2);
}();

// One byte changed inside the first model's data: the archive is intact, the entry's checksum not.
const std::string task_flipped = [] {
  std::string task = plumbline::testing::read_file(PLUMBLINE_MODEL_TASK);
  // XOR with a value other than zero is sure to change the byte. The position has to stay inside
  // the data of pose_detector.tflite, since the expected message blames that entry.
  task[100000] = static_cast<char>(task[100000] ^ 0x55);
  return task;
}();

// A stored entry whose data (and checksum) run past the size it declares: its first bytes alone
// are no model, and reading only those never reaches the checksum.
void write_entry_longer_than_declared(const std::filesystem::path& path) {
  write_zip(path, {{"pose_detector.tflite", "DETECTOR"}, {"pose_landmarks_detector.tflite", "LANDMARKS"}});
  std::string zip = plumbline::testing::read_file(path);
  const std::string name = "pose_landmarks_detector.tflite";
  // Offsets of the uncompressed size within the two zip headers: 22 in the local header before the
  // data, 24 in the central directory record. Both are changed, so that the archive agrees with
  // itself about the false size.
  for (const auto& [signature, size_at] : {std::pair{std::string("PK\x03\x04"), 22}, {std::string("PK\x01\x02"), 24}}) {
    for (auto at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1)) {
      // The entry's name follows the fixed part of the header, which is 30 bytes long for a local
      // header (third signature byte 3) and 46 for a central directory record. Matching the name
      // leaves pose_detector.tflite untouched.
      const auto name_at = at + (signature[2] == 3 ? 30 : 46);
      // The value 4 in little-endian order, in place of the 9 bytes of LANDMARKS; the compressed
      // size stays 9. The explicit length is needed because a string built from the literal alone
      // would end at the first zero byte.
      if (zip.compare(name_at, name.size(), name) == 0) zip.replace(at + size_at, 4, std::string("\x04\0\0\0", 4));
    }
  }
  plumbline::testing::write_file(path, zip);
}

// The label becomes the last part of each test's name, so labels must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelBundleRejects,
    ::testing::Values(
        BadBundle{"NotAZip", [](auto& p) { plumbline::testing::write_file(p, "<html>Not Found</html>"); },
                  {"is not a zip archive"}},
        BadBundle{"EmptyFile", [](auto& p) { plumbline::testing::write_file(p, ""); }, {"is empty"}},
        BadBundle{"CutOffArchive", [](auto& p) { plumbline::testing::write_file(p, task_head); }, {"zip archive"}},
        BadBundle{"DamagedEntryData", [](auto& p) { plumbline::testing::write_file(p, task_flipped); },
                  {"pose_detector.tflite is damaged"}},
        BadBundle{"StoredDataLongerThanDeclared", write_entry_longer_than_declared,
                  {"pose_landmarks_detector.tflite is damaged", "past its declared size of 4 bytes"}},
        BadBundle{"NoSuchFile", [](auto&) {}, {"cannot be read"}},
        BadBundle{"AFolder", [](auto& p) { std::filesystem::create_directory(p); }, {"cannot be read"}},
        BadBundle{"MissingLandmarkEntry",
                  [](auto& p) { write_zip(p, {{"pose_detector.tflite", "D"}, {"readme.txt", "R"}}); },
                  {"no entry pose_landmarks_detector.tflite", "pose_detector.tflite, readme.txt"}},
        BadBundle{"NameDiffersInCase",
                  [](auto& p) { write_zip(p, {{"Pose_Detector.tflite", "D"}, {"pose_landmarks_detector.tflite", "L"}}); },
                  {"no entry pose_detector.tflite", "Pose_Detector.tflite"}},
        BadBundle{"EntryInAFolder",
                  [](auto& p) {
                    // An entry matches by its full name, folder included, and the message lists
                    // the names that were found so that the mismatch can be seen.
                    write_zip(p, {{"models/pose_detector.tflite", "D"}, {"pose_landmarks_detector.tflite", "L"}});
                  },
                  {"no entry pose_detector.tflite", "models/pose_detector.tflite"}},
        BadBundle{"OnlyAnUnrelatedEntry", [](auto& p) { write_zip(p, {{"x", "x"}}); }, {"no entry pose_detector.tflite"}},
        // Sizes that the archive cannot hold are refused before anything is allocated for them.
        BadBundle{"EntryDeclaresMoreThanTheArchive",
                  [](auto& p) {
                    // Ten million bytes is below the 64 MiB limit, so only the comparison with the
                    // archive's own size can refuse this one.
                    plumbline::testing::write_file(p, zip_declaring({{"pose_detector.tflite", "D", 10'000'000},
                                                                     {"pose_landmarks_detector.tflite", "L", 1}}));
                  },
                  {"entry pose_detector.tflite declares 10000000 bytes, more than the whole archive holds ("}},
        BadBundle{"EntryDeclares3Point75GiB",
                  [](auto& p) {
                    // 0xf0000000 is 4026531840 and still fits the 32-bit size field, so no Zip64
                    // record is involved.
                    plumbline::testing::write_file(p, zip_declaring({{"pose_detector.tflite", "D", 0xf0000000},
                                                                     {"pose_landmarks_detector.tflite", "L", 1}}));
                  },
                  {"entry pose_detector.tflite declares 4026531840 bytes, more than 64 MiB"}},
        BadBundle{"Zip64EntryDeclares4TiB",
                  [](auto& p) {
                    // 1 << 42 is 4398046511104, too large for 32 bits, hence the Zip64 form chosen
                    // by true. The first entry declares its real size, so the message has to name
                    // the second.
                    plumbline::testing::write_file(p, zip_declaring({{"pose_detector.tflite", "D", 1},
                                                                     {"pose_landmarks_detector.tflite", "L", 1ull << 42, true}}));
                  },
                  {"entry pose_landmarks_detector.tflite declares 4398046511104 bytes, more than 64 MiB"}},
        BadBundle{"FileLargerThanAnyModel",
                  [](auto& p) {
                    plumbline::testing::write_file(p, task_head);
                    // One byte over the limit. The content is a cut-off archive as well, yet the
                    // size is what must be reported, so it has to be judged before the archive is
                    // parsed.
                    std::filesystem::resize_file(p, MAX_MODEL_BYTES + 1);  // sparse: no disk used
                  },
                  {"is larger than 64 MiB"}},
        BadBundle{"CompressedEntry",
                  [](auto& p) {
                    // Only the second entry is deflated, so the message must name that one
                    // although the first is in order.
                    write_zip(p, {{"pose_detector.tflite", std::string(4096, 'D')},
                                  {"pose_landmarks_detector.tflite", std::string(4096, 'L'), true}});
                  },
                  {"pose_landmarks_detector.tflite is compressed", "stored uncompressed"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ModelBundle, ModelBytesTensorFlowLiteRejectsFailWithTheModelsName) {
  TempDir dir;
  const auto path = dir.path() / "corrupt.task";
  std::string truncated = part("pose_detector.tflite").substr(0, 100000);
  write_zip(path, {{"pose_detector.tflite", truncated}, {"pose_landmarks_detector.tflite", std::string(5000, '\x7f')}});
  // Opening succeeds although neither entry is a model: the sizes and checksums are right, and the
  // bundle looks no further into the contents.
  const ModelBundle bundle(path);
  for (const auto* bytes : {&bundle.pose_detector(), &bundle.pose_landmarks_detector()}) {
    try {
      // The name is passed in separately from the bytes, so finding "broken.tflite" in the message
      // shows that it comes from this argument and not from the archive.
      TfLiteModel model(*bytes, "broken.tflite");
      FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("broken.tflite"));
      EXPECT_THAT(e.what(), HasSubstr("not a model"));
    }
  }
}

}  // namespace
}  // namespace plumbline::engine
