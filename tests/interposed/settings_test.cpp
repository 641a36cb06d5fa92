/*
 * Exercises how the four settings are located, read from JSON, written back and kept whole when a
 * save fails, races with others or is killed. Each file test works in a temporary folder that
 * LOCALAPPDATA names, and expect_settings compares the values and also whether each number is
 * whole or real, as that decides how it is written. The program's own fsync and rename stand in
 * front of the C library's and note each call before passing it on, which lets one test check the
 * order of a save's steps. Child processes serve where a test must change its user or be killed.
 */
#include "settings.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>
#include <limits>

#include "test_support.h"

// The calls that make a save durable, recorded on their way to the C library while a test asks.
namespace sync_calls {
// Guards the flag and the log, as several threads save at once in one of the tests and each of
// their calls passes through note().
std::mutex mutex;
// Off except during the one test that reads the log, so the other saves add nothing to it.
bool recording = false;
std::vector<std::string> log;

void note(const std::string& event) {
  std::lock_guard lock(mutex);
  if (recording) log.push_back(event);
}
// The inode identifies a file across a rename: the temporary file that was flushed can be
// recognised later under its final name.
std::string kind_and_inode(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return "bad fd";
  return (S_ISDIR(st.st_mode) ? "folder " : "file ") + std::to_string(st.st_ino);
}
}  // namespace sync_calls

// A definition in the program is found before the C library's, so the saves call this one.
// RTLD_NEXT then gives the next definition in search order, the real one, which is looked up once
// and must be called for the flush to happen.
extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  sync_calls::note("fsync " + sync_calls::kind_and_inode(fd));
  return real(fd);
}

// Declared noexcept to agree with the C library's header. Only the target's name is noted, because
// the temporary name differs from save to save.
extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
  sync_calls::note("rename to " + std::filesystem::path(to).filename().string());
  return real(from, to);
}

namespace plumbline {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Compared byte for byte: two spaces of indent, reals with a fraction even when it is zero, and no
// newline at the end.
const char* const DEFAULT_TEXT =
    "{\n"
    "  \"deviation_threshold_degrees\": 15.0,\n"
    "  \"bad_posture_hold_seconds\": 4.0,\n"
    "  \"good_posture_hold_seconds\": 2.0,\n"
    "  \"calibration_seconds\": 3.0\n"
    "}";

// Both arrays follow the order of the file: deviation threshold, bad hold, good hold, calibration.
// A true in whole means that the number carries no fraction or exponent, as 5 and not 5.0.
struct Expected {
  double values[4];
  bool whole[4];
};

// The values are compared exactly, without tolerance. Infinities equal themselves, 0.0 equals
// -0.0, so the sign of a zero is not checked here, and a NaN would equal nothing.
void expect_settings(const Settings& s, const Expected& e) {
  const Number* fields[] = {&s.deviation_threshold_degrees, &s.bad_posture_hold_seconds,
                            &s.good_posture_hold_seconds, &s.calibration_seconds};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(fields[i]->value(), e.values[i]) << "field " << i;
    EXPECT_EQ(fields[i]->is_whole(), e.whole[i]) << "field " << i;
  }
}

const Expected DEFAULTS{{15.0, 4.0, 2.0, 3.0}, {false, false, false, false}};
constexpr double INF = std::numeric_limits<double>::infinity();
// 400 digits lie past the largest double, which is about 1.8e308. The cases below keep only a
// pointer to this text and the next, so both have to be objects that outlive the tests.
const std::string HUGE_WHOLE =
    "{\"deviation_threshold_degrees\": " + std::string(400, '9') + ", \"calibration_seconds\": 5}";
// The 64000 digits and the 59 characters around them make 64059 bytes, just under the 64 KiB
// (65536 bytes) that a load accepts.
const std::string LONGEST_WHOLE =
    "{\"deviation_threshold_degrees\": " + std::string(64000, '7') + ", \"calibration_seconds\": 5}";

// Gives 0 when the path cannot be examined.
std::uint64_t inode(const std::filesystem::path& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// dir must be declared first, since the others are initialised from it. The folder is not made
// here: tests that write the file make it, and the rest see what a load or save does without it.
class SettingsFile : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedEnv env{"LOCALAPPDATA", dir.path().c_str()};
  std::filesystem::path folder = dir.path() / "Plumbline";
  std::filesystem::path file = folder / "settings.json";
};

TEST_F(SettingsFile, PathIsUnderLocalAppData) { EXPECT_EQ(Settings::_settings_path(), file); }

// A relative LOCALAPPDATA would put the files wherever the program was started from.
TEST(SettingsPath, FallsBackToHomeWhenLocalAppDataIsUnsetEmptyOrRelative) {
  TempDir home;
  ScopedEnv h("HOME", home.path().c_str());
  for (const char* value : {static_cast<const char*>(nullptr), "", "AppData/Local", ".", "~"}) {
    ScopedEnv env("LOCALAPPDATA", value);
    EXPECT_EQ(Settings::_settings_path(), home.path() / "Plumbline" / "settings.json")
        << "LOCALAPPDATA=" << (value ? value : "(unset)");
  }
}

// Without a usable HOME the home folder comes from the password database, never the current
// folder.
TEST(SettingsPath, WithoutHomeUsesTheUsersHomeFromTheSystem) {
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  ScopedEnv env("LOCALAPPDATA", nullptr);
  for (const char* value : {static_cast<const char*>(nullptr), "", "home/me", "."}) {
    ScopedEnv h("HOME", value);
    EXPECT_EQ(Settings::_settings_path(), std::filesystem::path(user->pw_dir) / "Plumbline" / "settings.json")
        << "HOME=" << (value ? value : "(unset)");
  }
}

// A user the system knows no home for, without HOME or LOCALAPPDATA: a clear failure, never the
// current folder. Only root can become such a user, in a child process.
TEST(SettingsPath, WithNoHomeAnywhereFailsClearly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user without a password entry";
  // Starts at a high number and steps up until the system knows no user with that id.
  uid_t stranger = 2000000000;
  while (getpwuid(stranger)) ++stranger;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Giving up root cannot be taken back, which is why a child does it. Its exit code carries the
    // result: 0 for the expected message, 2 if the change of user failed.
    if (setuid(stranger) != 0) _exit(2);
    unsetenv("HOME");
    unsetenv("LOCALAPPDATA");
    try {
      Settings::_settings_path();
    } catch (const std::runtime_error& e) {
      _exit(std::string(e.what()).find("no home folder") != std::string::npos ? 0 : 3);
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // An exception of another type would end the child by a signal, and then there is no exit code
  // to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a path came back; 3: another message";
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndCreatesNothing) {
  expect_settings(Settings::load(), DEFAULTS);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Files that are not a usable JSON object give the defaults and stay as they were.
TEST_F(SettingsFile, UnusableFilesGiveDefaultsAndAreLeftAlone) {
  // Beside empty and cut-off text, the list holds JSON of the wrong type, bytes that are not
  // UTF-8, and numbers that are both huge and malformed: reading 1e400 as infinity must not make
  // 01e400 or 1e400.5 acceptable.
  const char* contents[] = {
      "", "   ", "[1, 2]", "42", "\"text\"", "true", "false", "null", "{\"calibration_seconds\": 5",
      "{calibration_seconds: 5}", "\xff\xfe{}", "{\"calibration_seconds\": \"\xff\"}",
      "{\"calibration_seconds\": 01e400}", "{\"calibration_seconds\": 1e400.5}",
  };
  std::filesystem::create_directories(folder);
  for (const char* content : contents) {
    write_file(file, content);
    expect_settings(Settings::load(), DEFAULTS);
    EXPECT_EQ(read_file(file), content);
  }
}

// The file is four numbers; one past a generous bound is not read at all, valid JSON or not.
TEST_F(SettingsFile, OversizedFileGivesDefaultsAndIsLeftAlone) {
  std::filesystem::create_directories(folder);
  const std::string head = "{\"calibration_seconds\": 5, \"padding\": \"";
  for (std::size_t size : {std::size_t{64 * 1024}, std::size_t{64 * 1024 + 1}, std::size_t{8 << 20}}) {
    // The padding makes the file exactly size bytes long. The head has 39 characters and the end
    // 2, so 65536 needs 65495 times "x". That size still loads, while 65537 gives the defaults.
    const std::string content = head + std::string(size - head.size() - 2, 'x') + "\"}";
    write_file(file, content);
    const Expected expected = size <= 64 * 1024 ? Expected{{15.0, 4.0, 2.0, 5.0}, {false, false, false, true}} : DEFAULTS;
    expect_settings(Settings::load(), expected);
    EXPECT_EQ(std::filesystem::file_size(file), size);
  }
}

TEST_F(SettingsFile, FolderInPlaceOfFileGivesDefaults) {
  std::filesystem::create_directories(file);
  expect_settings(Settings::load(), DEFAULTS);
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(SettingsFile, UnreadableFileGivesDefaults) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  std::filesystem::create_directories(folder);
  write_file(file, "{\"calibration_seconds\": 5}");
  std::filesystem::permissions(file, std::filesystem::perms::none);
  expect_settings(Settings::load(), DEFAULTS);
}

// The content is a pointer only, to a literal or to one of the global texts above.
struct LoadCase {
  const char* name;
  const char* content;
  Expected expected;
};

class SettingsLoad : public SettingsFile, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SettingsLoad, GivesTheRecord) {
  std::filesystem::create_directories(folder);
  write_file(file, GetParam().content);
  expect_settings(Settings::load(), GetParam().expected);
  EXPECT_EQ(read_file(file), GetParam().content) << "load never writes";
}

// The kind follows the spelling, not the value: 20 is whole, but 1e0 and 2.0 are reals. A whole
// number too large for a double loses its kind as well and loads as an infinite real, while 1e-400
// is too small and becomes zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"EmptyObject", "{}", DEFAULTS},
        LoadCase{"OneWholeKey", "{\"calibration_seconds\": 5}", {{15.0, 4.0, 2.0, 5.0}, {false, false, false, true}}},
        LoadCase{"AllKeys",
                 "{\"deviation_threshold_degrees\": 20, \"bad_posture_hold_seconds\": 4.5,"
                 " \"good_posture_hold_seconds\": 1e0, \"calibration_seconds\": 2.0}",
                 {{20.0, 4.5, 1.0, 2.0}, {true, false, false, false}}},
        LoadCase{"ExtraKeysIgnored", "{\"volume\": 11, \"bad_posture_hold_seconds\": 6}",
                 {{15.0, 6.0, 2.0, 3.0}, {false, true, false, false}}},
        LoadCase{"LastDuplicateWins", "{\"calibration_seconds\": 5, \"calibration_seconds\": 7.5}",
                 {{15.0, 4.0, 2.0, 7.5}, {false, false, false, false}}},
        LoadCase{"OutOfRangeKept", "{\"deviation_threshold_degrees\": 100, \"good_posture_hold_seconds\": -3}",
                 {{100.0, 4.0, -3.0, 3.0}, {true, false, true, false}}},
        // A known key without a number keeps its default; the others still load.
        LoadCase{"NonNumbersKeepDefaults",
                 "{\"deviation_threshold_degrees\": \"20\", \"bad_posture_hold_seconds\": true,"
                 " \"good_posture_hold_seconds\": null, \"calibration_seconds\": [5], \"x\": {}}",
                 DEFAULTS},
        LoadCase{"NonNumberBesideNumber", "{\"deviation_threshold_degrees\": {}, \"calibration_seconds\": 6}",
                 {{15.0, 4.0, 2.0, 6.0}, {false, false, false, true}}},
        // Numbers beyond a double's range read as the real they round to; the other keys still load.
        LoadCase{"HugeRealBesideNumber", "{\"calibration_seconds\": 1e400, \"bad_posture_hold_seconds\": 6}",
                 {{15.0, 6.0, 2.0, INF}, {false, true, false, false}}},
        LoadCase{"HugeNegativeReals", "{\"calibration_seconds\": -0.001e99999999999, \"good_posture_hold_seconds\": -1E+309}",
                 {{15.0, 4.0, -INF, -INF}, {false, false, false, false}}},
        LoadCase{"HugeWholeNumber", HUGE_WHOLE.c_str(), {{INF, 4.0, 2.0, 5.0}, {false, false, false, true}}},
        LoadCase{"WholeNumberAsLongAsTheFileMayBe", LONGEST_WHOLE.c_str(), {{INF, 4.0, 2.0, 5.0}, {false, false, false, true}}},
        LoadCase{"TinyRealsAreZero", "{\"calibration_seconds\": 1e-400, \"bad_posture_hold_seconds\": -123e-99999}",
                 {{15.0, -0.0, 2.0, 0.0}, {false, false, false, false}}},
        LoadCase{"HugeNumberInsideAString", "{\"note\": \"1e400 \\\" 1e400\", \"calibration_seconds\": 2.5}",
                 {{15.0, 4.0, 2.0, 2.5}, {false, false, false, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, SaveWritesTheDefaultsExactly) {
  Settings().save();
  EXPECT_EQ(read_file(file), DEFAULT_TEXT);
}

TEST_F(SettingsFile, SaveWritesWholeNumbersWithoutFraction) {
  Settings s;
  // A whole 20 is written as 20, where the real 20.0 would give 20.0.
  s.deviation_threshold_degrees = Number::whole(20);
  s.calibration_seconds = Number::whole(5);
  s.save();
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"deviation_threshold_degrees\": 20,\n"
            "  \"bad_posture_hold_seconds\": 4.0,\n"
            "  \"good_posture_hold_seconds\": 2.0,\n"
            "  \"calibration_seconds\": 5\n"
            "}");
}

TEST_F(SettingsFile, SaveThenLoadKeepsValuesAndKinds) {
  Settings s;
  // This is the double next to 0.3 and needs all 17 digits; text rounded to fewer would load as a
  // different number.
  s.bad_posture_hold_seconds = Number(0.30000000000000004);
  s.good_posture_hold_seconds = Number::whole(-7);
  s.save();
  const Expected expected{{15.0, 0.30000000000000004, -7.0, 3.0}, {false, false, true, false}};
  expect_settings(Settings::load(), expected);
  expect_settings(Settings::load_from(file), expected);
}

// Whole numbers beyond a double's 53 bits are written back digit for digit.
TEST_F(SettingsFile, LargeWholeNumbersSurviveSaveAndLoad) {
  std::filesystem::create_directories(folder);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold: passing through one on the way would
  // turn it into ...992. The other value is the largest 64-bit signed number.
  write_file(file, "{\"deviation_threshold_degrees\": 9223372036854775807, \"calibration_seconds\": 9007199254740993}");
  Settings::load().save();
  const Settings again = Settings::load();
  ASSERT_TRUE(again.deviation_threshold_degrees.is_whole());
  ASSERT_TRUE(again.calibration_seconds.is_whole());
  EXPECT_EQ(again.deviation_threshold_degrees.whole_value(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(again.calibration_seconds.whole_value(), 9007199254740993);
}

// Values that JSON cannot write as themselves still give a file that loads.
TEST_F(SettingsFile, NonFiniteValuesSaveAsTextThatLoads) {
  Settings s;
  s.deviation_threshold_degrees = Number(INF);
  s.bad_posture_hold_seconds = Number(-INF);
  s.good_posture_hold_seconds = Number(std::numeric_limits<double>::quiet_NaN());
  s.calibration_seconds = Number::whole(8);
  s.save();
  // An infinity is written as 1e+999, which overflows to infinity again on loading. NaN is written
  // as null, which is no number, so that field comes back as its default, 2.0.
  expect_settings(Settings::load(), {{INF, -INF, 2.0, 8.0}, {false, false, false, true}});
}

TEST_F(SettingsFile, ExtraMembersAreDroppedByTheNextSave) {
  std::filesystem::create_directories(folder);
  write_file(file, "{\"theme\": \"dark\", \"deviation_threshold_degrees\": 100}");
  Settings s = Settings::load();
  s.save();
  EXPECT_EQ(read_file(file),
            "{\n"
            "  \"deviation_threshold_degrees\": 100,\n"
            "  \"bad_posture_hold_seconds\": 4.0,\n"
            "  \"good_posture_hold_seconds\": 2.0,\n"
            "  \"calibration_seconds\": 3.0\n"
            "}");
}

TEST_F(SettingsFile, SaveCreatesMissingParents) {
  // Replaces the fixture's value until the test ends. Neither "a" nor "b" exists, so the save has
  // to make three folders.
  ScopedEnv deeper("LOCALAPPDATA", (dir.path() / "a" / "b").c_str());
  Settings().save();
  EXPECT_EQ(read_file(dir.path() / "a" / "b" / "Plumbline" / "settings.json"), DEFAULT_TEXT);
}

TEST_F(SettingsFile, SaveFailsWhenTheFolderCannotBeCreated) {
  write_file(folder, "a file where the folder belongs");
  EXPECT_ANY_THROW(Settings().save());
  EXPECT_EQ(read_file(folder), "a file where the folder belongs");
}

// The old file survives a write that fails part way: the new text goes to a temporary file
// that only replaces the old one when complete.
TEST_F(SettingsFile, FailedWriteKeepsTheOldFile) {
  std::filesystem::create_directories(folder);
  write_file(file, "{\"calibration_seconds\": 9}");
  Settings s;
  s.calibration_seconds = Number::whole(5);

  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  // Going past the size limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
  // the write return an error that save() can report.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = old_limit;
  // Only the soft limit is lowered; the hard one stays, so the old value can be set again without
  // privileges.
  tiny.rlim_cur = 16;  // smaller than the text: the write stops with EFBIG
  setrlimit(RLIMIT_FSIZE, &tiny);
  std::string message;
  try {
    s.save();
  } catch (const std::exception& e) {
    message = e.what();
  }
  // The limit is put back before any check, and also after an exception, because it holds for the
  // whole process: a failure report written to a file would be cut off too.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(message, "Could not write " + file.string() + ": File too large") << "the system's reason is given";
  EXPECT_EQ(read_file(file), "{\"calibration_seconds\": 9}");
  // Counts the folder's entries up to the end iterator, which {} stands for; the old settings file
  // must be the only one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "no temporary file left";
  expect_settings(Settings::load(), {{15.0, 4.0, 2.0, 9.0}, {false, false, false, true}});
}

// The new text is on the disk before it replaces the old file, and the replacement after.
TEST_F(SettingsFile, SaveFlushesTheFileThenReplacesItThenFlushesTheFolder) {
  // An unrecorded first save makes the folder and the file, so the recorded one replaces an
  // existing file and has no folder to create.
  Settings().save();
  {
    std::lock_guard lock(sync_calls::mutex);
    sync_calls::log.clear();
    sync_calls::recording = true;
  }
  Settings s;
  s.calibration_seconds = Number::whole(6);
  s.save();
  std::vector<std::string> log;
  {
    std::lock_guard lock(sync_calls::mutex);
    sync_calls::recording = false;
    log.swap(sync_calls::log);
  }
  // A rename keeps the inode, so the flushed temporary file must have the inode that settings.json
  // has now. This shows that the text was flushed under its temporary name, before the rename, and
  // that it is the file that took the old one's place.
  EXPECT_THAT(log, ::testing::ElementsAre("fsync file " + std::to_string(inode(file)), "rename to settings.json",
                                          "fsync folder " + std::to_string(inode(folder))));
}

// Each save writes a file of its own, so a leftover of the fixed temporary name blocks nothing.
TEST_F(SettingsFile, AnOldTemporaryNameInTheWayDoesNotBlockTheSave) {
  // A folder with something in it cannot be replaced by a file, so a save that used this fixed
  // name would fail.
  std::filesystem::create_directories(folder / "settings.json.tmp" / "busy");
  Settings s;
  s.deviation_threshold_degrees = Number::whole(30);
  s.save();
  EXPECT_EQ(Settings::load().deviation_threshold_degrees.whole_value(), 30);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "settings.json.tmp" / "busy"));
}

// Sorted, because a folder is listed in no set order and the tests compare the names in sequence.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves racing each other and a reader: every save succeeds, every read sees one whole file.
TEST_F(SettingsFile, ConcurrentSavesNeverFailOrMix) {
  constexpr int WRITERS = 4, SAVES = 150;
  std::vector<std::string> texts;
  for (int w = 0; w < WRITERS; ++w) {
    Settings s;
    // Each writer saves a value of its own, so these are the only texts, beside the defaults, that
    // a reader may see.
    s.calibration_seconds = Number::whole(w);
    texts.push_back(s.text());
  }
  // The file must be there before the reader starts, else its first read would count as torn.
  Settings().save();
  std::atomic<int> failures{0}, torn_reads{0}, reads{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(file);
      ++reads;
      // A read that is empty, cut short or mixed from two saves equals none of the known texts and
      // is counted.
      if (seen != DEFAULT_TEXT && std::find(texts.begin(), texts.end(), seen) == texts.end()) ++torn_reads;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < WRITERS; ++w)
    writers.emplace_back([&, w] {
      Settings s;
      s.calibration_seconds = Number::whole(w);
      // An exception that left the thread would end the whole program, so each of the 150 saves is
      // caught and counted by itself.
      for (int i = 0; i < SAVES; ++i) try {
          s.save();
        } catch (const std::exception&) {
          ++failures;
        }
    });
  for (auto& t : writers) t.join();
  // Set only after the writers are joined, so the reader overlaps all 600 saves; it must be set
  // before the reader is joined, or that join would never return.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn_reads, 0) << "of " << reads << " reads";
  EXPECT_THAT(names_in(folder), ::testing::ElementsAre("settings.json"));
}

// A save killed at any moment loses the old file never; what a killed save leaves is gone
// after the next one, and files that a running save holds are left alone.
TEST_F(SettingsFile, KilledSavesLeaveNothingBehindTheNextSave) {
  // Gives every round a whole file to find, even if the child is killed before its first save
  // completes.
  Settings().save();
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Settings s;
      // The loop has no end of its own; the parent's SIGKILL stops the child, most likely in the
      // middle of a save.
      for (std::int64_t i = 0;; ++i) {
        s.calibration_seconds = Number::whole(i);
        s.save();
      }
    }
    // The delay grows by 997 microseconds a round, from 1000 to 19943, so that the kills strike at
    // different points of a save.
    usleep(1000 + 997 * round);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string text = read_file(file);
    EXPECT_TRUE(text.size() > 2 && text.front() == '{' && text.back() == '}') << "a whole file, never a torn one";
  }
  // Whether a kill leaves a temporary file is a matter of timing, so one is made by hand to be
  // sure that the next save has something to clear.
  write_file(folder / "settings.json.tmp-0123456789abcdef", "left by a killed save");
  const auto held = folder / "settings.json.tmp-fedcba9876543210";
  write_file(held, "being written");
  const int fd = open(held.c_str(), O_RDONLY);
  // The lock marks the file as one that a running save is writing. It belongs to this open file,
  // so it holds against a save in the same process too, until the descriptor is closed.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  Settings().save();
  EXPECT_THAT(names_in(folder), ::testing::ElementsAre("settings.json", "settings.json.tmp-fedcba9876543210"));
  close(fd);
  // With the lock gone, the same file counts as left behind and is removed.
  Settings().save();
  EXPECT_THAT(names_in(folder), ::testing::ElementsAre("settings.json"));
}

// A plain double converts to a real Number, so the table names the kind only where it is whole.
struct TextCase {
  Number number;
  const char* text;
};

TEST(NumberText, WritesEachNumberAsTheFileExpects) {
  // A real is written with the fewest digits that read back as the same double. The table also
  // fixes where exponents begin: 0.0001 stays plain but 0.00001 becomes 1e-05, with at least two
  // exponent digits, and 9999999999999998.0 stays plain but 1e16 becomes 1e+16.
  const TextCase cases[] = {
      {Number::whole(20), "20"},
      {Number::whole(0), "0"},
      {Number::whole(-3), "-3"},
      {Number::whole(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Number::whole(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Number::whole(9007199254740993), "9007199254740993"},
      {15.0, "15.0"},
      {4.5, "4.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {-0.000012345, "-1.2345e-05"},
      {1e16, "1e+16"},
      {1.5e300, "1.5e+300"},
      {9999999999999998.0, "9999999999999998.0"},
      {123456789.125, "123456789.125"},
      {5e-324, "5e-324"},
      {INF, "1e+999"},
      {-INF, "-1e+999"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.number), c.text) << c.text;
}

TEST(NumberKinds, CompareAndComputeAlike) {
  EXPECT_EQ(Number::whole(15).value(), Number(15.0).value());
  // same() also compares the kinds, so 15 and 15.0 differ although their values are equal.
  // Ordering and addition go by value alone and accept mixed kinds.
  EXPECT_FALSE(same(Number::whole(15), Number(15.0)));
  EXPECT_TRUE(same(Number::whole(15), Number::whole(15)));
  EXPECT_LT(Number::whole(4), Number(4.5));
  EXPECT_EQ(Number::whole(3) + Number(0.5), 3.5);
}

}  // namespace
}  // namespace plumbline
