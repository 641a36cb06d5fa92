/*
 * Exercises finding, downloading and checking the pose model, against a local HTTPS server run as
 * a child process. The server is shared by the tests of a suite, while each test has a fresh
 * temporary folder, which LOCALAPPDATA names, for the two places a model may lie. A test picks a
 * source (a server path, a certificate and limits), runs the locator through locate(), and
 * compares the returned path, the captured output and the files left on disk. Other cases write
 * sound and damaged bundles and pass them to verify_model, and the last tests cover how the paths
 * themselves are derived.
 */
#include "model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "engine/model_bundle.h"
#include "test_support.h"

namespace plumbline {
namespace {

using ::testing::HasSubstr;
using plumbline::testing::read_file;
using plumbline::testing::ScopedEnv;
using plumbline::testing::TempDir;
using plumbline::testing::write_file;
using plumbline::testing::write_zip;
namespace fs = std::filesystem;

// The first line is out before the transfer starts, so a failed download leaves it standing alone.
// BOTH_LINES is built from it during static initialisation and must stay below it.
const std::string FIRST_LINE = "Downloading pose detection model (~6MB, one-time)...\n";
const std::string BOTH_LINES = FIRST_LINE + "Done.\n";

// The digest as the system's sha256sum gives it.
std::string sha256sum(const fs::path& path) {
  // The shell sees the path between single quotes, so the path must not hold one itself.
  FILE* pipe = popen(("sha256sum '" + path.string() + "'").c_str(), "r");
  // Room for 64 hex digits and the terminator: fgets stops after 64 characters, which cuts off the
  // file name that sha256sum prints behind the digest.
  char digest[65] = "";
  if (pipe) {
    // After a read error the buffer's content is not defined, so it is emptied; the caller's
    // comparison then fails on an empty digest.
    if (!fgets(digest, sizeof digest, pipe)) digest[0] = '\0';
    pclose(pipe);
  }
  return digest;
}

// A port on which nothing listens.
int closed_port() {
  // The port is left at 0, so bind() lets the system choose a free one and getsockname() tells
  // which. The socket is closed without listen(), so a connection to that port is refused.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  close(s);
  return ntohs(address.sin_port);
}

// The HTTPS test server (tests/support/https_test_server.py), serving the set-up's model file.
class HttpsServer {
 public:
  // Starts the server and reads its output line by line as "key value" until "ready" comes. A line
  // "pid 4711" is kept as values_["pid"] = "4711"; the same map holds the path of the authority's
  // certificate under "ca" and one port for each server certificate.
  HttpsServer() {
    // With exec the server takes the place of the shell that popen starts, so pclose() waits for
    // the server itself. The macros are joined as neighbouring string literals and so must be
    // literals.
    const std::string command = "exec python3 '" PLUMBLINE_SOURCE_ROOT "/tests/support/https_test_server.py' '" +
                                dir_.path().string() + "' '" PLUMBLINE_MODEL_TASK "'";
    pipe_ = popen(command.c_str(), "r");
    if (!pipe_) throw std::runtime_error("cannot start the test server");
    char line[4096];
    while (fgets(line, sizeof line, pipe_)) {
      std::istringstream words(line);
      std::string key, value;
      words >> key >> value;
      if (key == "ready") return;
      values_[key] = value;
    }
    // Reached when the output ends before "ready", as when the script exits early.
    throw std::runtime_error("the test server did not start");
  }
  // pclose() waits until the child has ended, so the server has to be told to stop first.
  ~HttpsServer() {
    if (values_.count("pid")) kill(std::stoi(values_["pid"]), SIGTERM);
    pclose(pipe_);
  }
  // The certificate's name selects the port, since the server listens on a port of its own for
  // each one. at() throws for a name that the server did not announce.
  std::string url(const std::string& certificate, const std::string& path) {
    return "https://127.0.0.1:" + values_.at(certificate) + path;
  }
  fs::path ca() { return values_.at("ca"); }

 private:
  TempDir dir_;
  FILE* pipe_ = nullptr;
  std::map<std::string, std::string> values_;
};

// The members are initialised in the order they are declared: dir_ comes first because the
// environment variable and both model paths are taken from it. The application path is handed to
// the locator, while the user path must be the one it derives from LOCALAPPDATA.
class ModelLocator : public ::testing::Test {
 public:
  // GoogleTest calls this once for each suite, also for those of the derived fixtures, so each
  // suite has its own server and the static pointer is valid only while one of its tests runs.
  static void SetUpTestSuite() { server_ = new HttpsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // A source whose use would fail the test: nothing listens there.
  static ModelSource unreachable() { return {"https://127.0.0.1:" + std::to_string(closed_port()) + "/model", {}}; }
  // The second member is the authority to trust; the limits keep their defaults.
  static ModelSource good(const std::string& path = "/model") { return {server_->url("good", path), server_->ca()}; }
  // A source with short limits: stall seconds without data, overall seconds in all.
  static ModelSource limited(const std::string& path, long stall, long overall) {
    ModelSource source = good(path);
    source.stall_seconds = stall;
    source.overall_seconds = overall;
    return source;
  }

  // A source that allows a body of at most the set-up model's size plus `more` bytes.
  static ModelSource capped(const std::string& path, std::int64_t more) {
    ModelSource source = good(path);
    // The sum is made in signed numbers so that more may be negative: with a file of 1000 bytes,
    // -1 gives a bound of 999.
    source.max_bytes = static_cast<std::uint64_t>(static_cast<std::int64_t>(fs::file_size(PLUMBLINE_MODEL_TASK)) + more);
    return source;
  }

  // Runs the locator, returning its result and what it wrote on standard output.
  std::pair<fs::path, std::string> locate(const ModelSource& source) {
    ::testing::internal::CaptureStdout();
    // The capture has to end on both ways out, because GoogleTest allows one at a time and the
    // next locate() would abort. On failure the text goes to a member, as the exception takes the
    // place of the return value.
    try {
      auto path = ensure_model_path(app_model_, source);
      return {path, ::testing::internal::GetCapturedStdout()};
    } catch (...) {
      out_after_failure_ = ::testing::internal::GetCapturedStdout();
      throw;
    }
  }

  // The folder is listed in no particular order, so callers compare without regard to it. A
  // missing folder throws.
  static std::vector<std::string> files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }

  static HttpsServer* server_;
  TempDir dir_;
  ScopedEnv local_app_data_{"LOCALAPPDATA", dir_.path().c_str()};
  fs::path app_model_ = dir_.path() / "app" / "models" / "pose_landmarker_lite.task";
  fs::path user_model_ = dir_.path() / "Plumbline" / "models" / "pose_landmarker_lite.task";
  // Set only when locate() throws; it stays empty otherwise.
  std::string out_after_failure_;
};

HttpsServer* ModelLocator::server_ = nullptr;

TEST_F(ModelLocator, DownloadsOnceWithBothLinesThenFindsTheFile) {
  auto [path, out] = locate(good());
  EXPECT_EQ(path, user_model_);
  EXPECT_EQ(out, BOTH_LINES);
  EXPECT_EQ(read_file(user_model_), read_file(PLUMBLINE_MODEL_TASK));
  EXPECT_THAT(files_in(user_model_.parent_path()),
              ::testing::UnorderedElementsAre("pose_landmarker_lite.task", "pose_landmarker_lite.task.sha256"));
  // The record has the form sha256sum prints: the digest, two spaces, the file's name and a
  // newline.
  EXPECT_EQ(read_file(digest_record_path(user_model_)), sha256sum(user_model_) + "  pose_landmarker_lite.task\n");
  EXPECT_NO_THROW(verify_model(engine::ModelBundle{user_model_}));

  const auto written = fs::last_write_time(user_model_);
  // Nothing listens at this source, so a second download would throw. The unchanged time shows in
  // addition that the file was not written again.
  auto [again, out_again] = locate(unreachable());
  EXPECT_EQ(again, user_model_);
  EXPECT_EQ(out_again, "");
  EXPECT_EQ(fs::last_write_time(user_model_), written);
}

// The source is a function because the cases are built before the suite's server runs; the test
// body calls it once the ports are known. The expected text is a part of the error message.
struct FailedDownload {
  const char* label;
  std::function<ModelSource()> source;
  const char* expected;
};

class ModelDownloadFails : public ModelLocator, public ::testing::WithParamInterface<FailedDownload> {};

TEST_P(ModelDownloadFails, LeavingNothingAtTheUserPath) {
  const ModelSource source = GetParam().source();
  try {
    locate(source);
    FAIL() << "downloaded";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr(source.url));
    EXPECT_THAT(e.what(), HasSubstr(GetParam().expected));
  }
  EXPECT_EQ(out_after_failure_, FIRST_LINE);
  // symlink_status() does not follow links, so even a dangling link at the user path would count
  // as something left behind. The folder itself stays, as it is made before the transfer.
  EXPECT_FALSE(fs::exists(fs::symlink_status(user_model_)));
  EXPECT_TRUE(fs::is_directory(user_model_.parent_path()));
  EXPECT_THAT(files_in(user_model_.parent_path()), ::testing::IsEmpty());  // no partial file left
}

// Each pair of time limits lets one of them act alone: /stall has 1 s without data against 60 s in
// all, while /trickle keeps sending and so runs into the 2 s overall. "onnect" fits the word with
// a capital or a small first letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelDownloadFails,
    ::testing::Values(
        FailedDownload{"NotFound", [] { return ModelLocator::good("/missing"); }, "404"},
        FailedDownload{"BodyShorterThanAnnounced", [] { return ModelLocator::good("/short"); }, "the transfer was cut short ("},
        FailedDownload{"ConnectionResetMidBody", [] { return ModelLocator::good("/reset"); }, "reset"},
        FailedDownload{"ChunkedBodyCutOff", [] { return ModelLocator::good("/chunked-cut"); }, "the transfer was cut short ("},
        FailedDownload{"SelfSignedCertificate",
                       [] { return ModelSource{ModelLocator::server_->url("self-signed", "/model"), ModelLocator::server_->ca()}; },
                       "self-signed certificate"},
        FailedDownload{"CertificateForAnotherHost",
                       [] { return ModelSource{ModelLocator::server_->url("wrong-host", "/model"), ModelLocator::server_->ca()}; },
                       "subject name"},
        FailedDownload{"TestAuthorityNotTrustedByDefault",
                       [] { return ModelSource{ModelLocator::server_->url("good", "/model"), {}}; }, "certificate"},
        FailedDownload{"StalledPartWay", [] { return ModelLocator::limited("/stall", 1, 60); }, "no data arrived for 1 s"},
        FailedDownload{"TrickledTooSlowly", [] { return ModelLocator::limited("/trickle", 1, 2); },
                       "did not finish within 2 s"},
        // Past the bound the download stops, whether the length was announced or not.
        FailedDownload{"AnnouncedLengthPastTheBound", [] { return ModelLocator::capped("/model", -1); },
                       "which no pose model is"},
        FailedDownload{"ChunkedBodyPastTheBound", [] { return ModelLocator::capped("/chunked", -1); },
                       "which no pose model is"},
        FailedDownload{"NothingListening", [] { return ModelLocator::unreachable(); }, "onnect"},
        FailedDownload{"PlainHttp",
                       [] {
                         auto url = ModelLocator::server_->url("good", "/model");
                         return ModelSource{"http" + url.substr(5), ModelLocator::server_->ca()};
                       },
                       "http"}),
    [](const auto& info) { return std::string(info.param.label); });

// A body of exactly the bound is taken, with or without its length announced; the default
// bound is 64 MiB.
TEST_F(ModelLocator, ABodyOfExactlyTheBoundIsTaken) {
  EXPECT_EQ(ModelSource{}.max_bytes, 64u * 1024 * 1024);
  for (const char* path : {"/model", "/chunked"}) {
    SCOPED_TRACE(path);
    // Without this the second round would find the first round's file and download nothing.
    fs::remove_all(user_model_.parent_path());
    locate(capped(path, 0));
    EXPECT_EQ(read_file(user_model_), read_file(PLUMBLINE_MODEL_TASK));
    EXPECT_NO_THROW(verify_model(engine::ModelBundle{user_model_}));
  }
}

// A download killed part way leaves no file behind.
TEST_F(ModelLocator, AKilledDownloadLeavesNothing) {
  // files_in() below throws on a missing folder, so it must exist even if the child is killed
  // before it writes anything.
  fs::create_directories(user_model_.parent_path());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    try {
      download_model(user_model_, good("/stall"));
    } catch (...) {
    }
    // _exit() ends the child without the exit handlers and static destructors inherited from the
    // test process. The empty catch above keeps an exception from carrying the child back into the
    // test runner.
    _exit(0);
  }
  sleep(1);  // half the body has arrived by now; the server then holds the rest back
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_THAT(files_in(user_model_.parent_path()), ::testing::IsEmpty());
}

// What killed downloads left is removed when the next one starts; a file that a running
// download holds is left alone.
TEST_F(ModelLocator, ADownloadFirstClearsWhatKilledDownloadsLeft) {
  const fs::path folder = user_model_.parent_path();
  fs::create_directories(folder);
  for (const char* name : {"pose_landmarker_lite.task.part-12345", "pose_landmarker_lite.task.part-67890"})
    write_file(folder / name, "left by a killed download");
  write_file(folder / "pose_landmarker_lite.task.part-held", "being downloaded");
  write_file(folder / "notes.part-1", "not a download");
  // An flock lock belongs to the open file, not to the process, so this descriptor keeps the
  // locator out although both run in one process. It must stay open until locate() has returned.
  const int fd = open((folder / "pose_landmarker_lite.task.part-held").c_str(), O_RDONLY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  locate(good());
  close(fd);
  EXPECT_THAT(files_in(folder),
              ::testing::UnorderedElementsAre("pose_landmarker_lite.task", "pose_landmarker_lite.task.sha256",
                                              "notes.part-1", "pose_landmarker_lite.task.part-held"));
}

TEST_F(ModelLocator, AFolderThatCannotBeCreatedFailsBeforeAnyOutput) {
  for (const fs::path& in_the_way : {dir_.path() / "Plumbline", dir_.path() / "Plumbline" / "models"}) {
    // Clears the previous round's obstacle: in round one "Plumbline" is a file, and round two
    // needs it as a folder to put the file "models" inside.
    fs::remove_all(dir_.path() / "Plumbline");
    fs::create_directories(in_the_way.parent_path());
    write_file(in_the_way, "a file where a folder belongs");
    EXPECT_THROW(locate(good()), std::runtime_error) << in_the_way;
    EXPECT_EQ(out_after_failure_, "");
    EXPECT_EQ(read_file(in_the_way), "a file where a folder belongs");
  }
}

TEST_F(ModelLocator, AnyFilePresentIsReturnedUnopenedAndTheAppPathComesFirst) {
  fs::create_directories(user_model_.parent_path());
  write_file(user_model_, "");  // empty counts as present
  auto [path, out] = locate(unreachable());
  EXPECT_EQ(path, user_model_);
  EXPECT_EQ(out, "");
  EXPECT_EQ(read_file(user_model_), "");

  fs::create_directories(app_model_.parent_path());
  // None of these texts is a real bundle, so returning the paths shows that the locator does not
  // judge the content; that is left to verify_model.
  write_file(app_model_, "app copy");
  auto [app_path, app_out] = locate(unreachable());
  EXPECT_EQ(app_path, app_model_);
  EXPECT_EQ(app_out, "");
  EXPECT_EQ(read_file(app_model_), "app copy");
  EXPECT_EQ(read_file(user_model_), "");
}

// Only a file, or a link to one, counts as present at the application model path.
TEST_F(ModelLocator, OnlyAFileOrALinkToOneIsPresent) {
  fs::create_directories(user_model_.parent_path());
  write_file(user_model_, "user copy");
  const fs::path target = dir_.path() / "elsewhere.task";
  write_file(target, "linked copy");
  // Each case puts something at the application path and names the path expected back. The user
  // copy is the fallback, and the unreachable source makes any attempt to download fail.
  const struct {
    const char* label;
    std::function<void()> make;
    fs::path expected;
  } cases[] = {
      {"folder", [&] { fs::create_directories(app_model_); }, user_model_},
      {"link to a folder", [&] { fs::create_directory_symlink(dir_.path(), app_model_); }, user_model_},
      {"dangling link", [&] { fs::create_symlink(dir_.path() / "gone", app_model_); }, user_model_},
      {"link to a file", [&] { fs::create_symlink(target, app_model_); }, app_model_},
  };
  for (const auto& c : cases) {
    // remove_all() deletes links without following them, so the linked folder, which is the test's
    // own, and the target file survive from case to case.
    fs::remove_all(app_model_.parent_path());
    fs::create_directories(app_model_.parent_path());
    c.make();
    auto [path, out] = locate(unreachable());
    EXPECT_EQ(path, c.expected) << c.label;
    EXPECT_EQ(out, "") << c.label;
  }
}

// Read at program start from the folder .parts beside the set-up bundle, so that a case can pack
// one genuine model together with a changed one.
const std::string SETUP_DETECTOR = read_file(fs::path(PLUMBLINE_MODEL_TASK).parent_path() / ".parts" / "pose_detector.tflite");
const std::string SETUP_LANDMARKS =
    read_file(fs::path(PLUMBLINE_MODEL_TASK).parent_path() / ".parts" / "pose_landmarks_detector.tflite");

// The detector with one byte changed, packed anew: a sound archive around a damaged model.
std::string damaged_detector() {
  std::string detector = SETUP_DETECTOR;
  // operator[] does not check the index, so it must lie within the detector. The case also needs
  // the written value to differ from the byte that was there.
  detector[1885302] = static_cast<char>(0xC7);
  return detector;
}

struct VerifyCase {
  const char* label;
  bool user_copy;                 // at the per-user model path, else the application's
  std::function<void(const fs::path&)> make;
  std::vector<std::string> expected;  // parts of the refusal; empty: accepted
};

class ModelVerify : public ModelLocator, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(ModelVerify, AcceptsOnlyTheExpectedModel) {
  const fs::path path = GetParam().user_copy ? user_model_ : app_model_;
  fs::create_directories(path.parent_path());
  GetParam().make(path);
  // The bundle reads the file here, before the check, so make() must have finished writing it.
  const engine::ModelBundle bundle(path);
  if (GetParam().expected.empty()) {
    EXPECT_NO_THROW(verify_model(bundle));
    return;
  }
  try {
    verify_model(bundle);
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Pose model bundle " + path.string() + " is damaged or not the expected model"));
    for (const auto& part : GetParam().expected) EXPECT_THAT(e.what(), HasSubstr(part));
  }
}

// copy_file() throws if the target exists; each test's folder is new, so it does not.
void setup_bundle(const fs::path& path) { fs::copy_file(PLUMBLINE_MODEL_TASK, path); }
void download_into(const fs::path& path) { download_model(path, ModelLocator::good()); }

// The cases set out two rules. An application copy is judged by the digests of its two models
// alone. A user copy is judged by the record of its download, and without one it passes only if
// its models are the expected ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelVerify,
    ::testing::Values(
        VerifyCase{"SetUpBundle", false, setup_bundle, {}},
        VerifyCase{"DamagedDetector", false,
                   [](auto& p) {
                     write_zip(p, {{"pose_detector.tflite", damaged_detector()},
                                   {"pose_landmarks_detector.tflite", SETUP_LANDMARKS}});
                   },
                   {"pose_detector.tflite has SHA-256 ", "where " PLUMBLINE_POSE_DETECTOR_SHA256 " is expected"}},
        VerifyCase{"OtherLandmarkModel", false,
                   [](auto& p) {
                     write_zip(p, {{"pose_detector.tflite", SETUP_DETECTOR}, {"pose_landmarks_detector.tflite", "L"}});
                   },
                   {"pose_landmarks_detector.tflite has SHA-256 ", PLUMBLINE_POSE_LANDMARKS_SHA256}},
        VerifyCase{"AppCopyIgnoresARecord", false,
                   [](auto& p) {
                     write_zip(p, {{"pose_detector.tflite", "D"}, {"pose_landmarks_detector.tflite", "L"}});
                     // The record fits this archive exactly, so a refusal shows that it was not
                     // consulted for an application copy.
                     write_file(digest_record_path(p), sha256sum(p) + "  pose_landmarker_lite.task\n");
                   },
                   {"pose_detector.tflite has SHA-256"}},
        VerifyCase{"Downloaded", true, download_into, {}},
        VerifyCase{"DownloadedThenChanged", true,
                   [](auto& p) {
                     download_into(p);
                     // Replaces the bundle but leaves the record of the first download, so the two
                     // no longer agree.
                     write_zip(p, {{"pose_detector.tflite", damaged_detector()},
                                   {"pose_landmarks_detector.tflite", SETUP_LANDMARKS}});
                   },
                   {"where its download recorded "}},
        VerifyCase{"UserCopyOfTheSetUpBundleWithoutRecord", true, setup_bundle, {}},
        VerifyCase{"UserCopyWithoutRecord", true,
                   [](auto& p) { write_zip(p, {{"pose_detector.tflite", "D"}, {"pose_landmarks_detector.tflite", "L"}}); },
                   {"no record of its download's digest in "}}),
    [](const auto& info) { return std::string(info.param.label); });

// The download's record is checked against the bytes the bundle read, the ones the models are
// built from, never against the file read again by name, which may have changed since.
TEST_F(ModelLocator, ADownloadedCopyIsCheckedOnTheBytesInUse) {
  fs::create_directories(user_model_.parent_path());
  download_into(user_model_);
  const std::string downloaded = read_file(user_model_);
  const auto other = [](const fs::path& p) {
    write_zip(p, {{"pose_detector.tflite", damaged_detector()}, {"pose_landmarks_detector.tflite", SETUP_LANDMARKS}});
  };

  // The bundle is read while the damaged archive is in place, and only then are the recorded bytes
  // put back. A check that opened the file again by name would pass here, and would fail in the
  // reverse order below.
  other(user_model_);
  const engine::ModelBundle other_bundle(user_model_);
  write_file(user_model_, downloaded);
  EXPECT_THROW(verify_model(other_bundle), std::runtime_error) << "the file on disk is the recorded one again";

  const engine::ModelBundle downloaded_bundle(user_model_);
  other(user_model_);
  EXPECT_NO_THROW(verify_model(downloaded_bundle)) << "the bytes in use are the recorded ones";
}

TEST(ModelPaths, UserModelPathFollowsLocalAppDataElseHome) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().c_str());
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv local("LOCALAPPDATA", value);
    EXPECT_EQ(user_model_path(), dir.path() / "Plumbline" / "models" / "pose_landmarker_lite.task");
  }
  ScopedEnv local("LOCALAPPDATA", "/srv/data");
  EXPECT_EQ(user_model_path(), fs::path("/srv/data/Plumbline/models/pose_landmarker_lite.task"));
}

TEST(ModelPaths, FromTheBuildTreeTheAppModelIsTheSourceTreesCopy) {
  EXPECT_EQ(application_resource_dir(), fs::canonical(PLUMBLINE_SOURCE_ROOT));
  EXPECT_EQ(application_model_path(), fs::canonical(PLUMBLINE_MODEL_TASK));
  TempDir dir;
  ScopedEnv local("LOCALAPPDATA", dir.path().c_str());
  ::testing::internal::CaptureStdout();
  // Without arguments the locator uses the real application path, where the source tree's copy
  // lies, so it neither prints nor makes a folder for the user.
  EXPECT_EQ(ensure_model_path(), fs::canonical(PLUMBLINE_MODEL_TASK));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(dir.path() / "Plumbline"));
}

}  // namespace
}  // namespace plumbline
