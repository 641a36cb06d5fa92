// Windows only: the settings file as Windows programs write it, and the per-user folder, the
// settings and the model on a profile path outside the ANSI code page.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/model_bundle.h"
#include "model.h"
#include "paths.h"
#include "pose_detector.h"
#include "settings.h"
#include "test_support.h"

namespace plumbline {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
namespace fs = std::filesystem;

// A profile folder that no single-byte code page holds (Latin and CJK together).
const fs::path NON_ASCII_LOCAL = fs::path(L"Users") / L"Zo\u00eb \u65e5\u672c" / L"AppData" / L"Local";

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

class NonAsciiProfile : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(local); }

  TempDir dir;
  fs::path local = dir.path() / NON_ASCII_LOCAL;
  ScopedEnv env{"LOCALAPPDATA", utf8(local).c_str()};
  fs::path data = local / L"Plumbline";

  // The project's model bundle copied to `target`.
  void copy_model(const fs::path& target) {
    fs::create_directories(target.parent_path());
    fs::copy_file(path_from_utf8(PLUMBLINE_MODEL_TASK), target);
  }
};

TEST(WindowsSettingsFile, SaveWritesTheDefaultsWithCrLfExactly) {
  TempDir dir;
  ScopedEnv env("LOCALAPPDATA", utf8(dir.path()).c_str());
  Settings().save();
  EXPECT_EQ(read_file(dir.path() / "Plumbline" / "settings.json"),
            "{\r\n"
            "  \"deviation_threshold_degrees\": 15.0,\r\n"
            "  \"bad_posture_hold_seconds\": 4.0,\r\n"
            "  \"good_posture_hold_seconds\": 2.0,\r\n"
            "  \"calibration_seconds\": 3.0\r\n"
            "}");
}

TEST_F(NonAsciiProfile, UserDataFolderKeepsEveryCharacter) {
  EXPECT_EQ(user_data_dir().wstring(), data.wstring());
}

// A relative LOCALAPPDATA (a drive-relative or rooted one among them) would put the files
// wherever the program was started from.
TEST_F(NonAsciiProfile, HomeFolderStandsInWhenLocalAppDataIsUnsetEmptyOrRelative) {
  ScopedEnv profile("USERPROFILE", utf8(local).c_str());
  for (const char* value : {static_cast<const char*>(nullptr), "", "AppData\\Local", "C:AppData", "\\Users\\x"}) {
    ScopedEnv env("LOCALAPPDATA", value);
    EXPECT_EQ(user_data_dir().wstring(), data.wstring()) << "LOCALAPPDATA=" << (value ? value : "(unset)");
  }
}

// The same for a relative USERPROFILE: HOMEDRIVE and HOMEPATH stand in.
TEST_F(NonAsciiProfile, HomeDriveAndPathStandInForARelativeProfile) {
  ScopedEnv unset("LOCALAPPDATA", nullptr);
  ScopedEnv profile("USERPROFILE", "Users\\x");
  const std::wstring full = local.wstring();
  ScopedEnv drive("HOMEDRIVE", utf8(full.substr(0, 2)).c_str());
  ScopedEnv path("HOMEPATH", utf8(full.substr(2)).c_str());
  EXPECT_EQ(user_data_dir().wstring(), data.wstring());
}

TEST_F(NonAsciiProfile, SettingsSaveAndLoad) {
  Settings s;
  s.deviation_threshold_degrees = Number::whole(22);
  s.good_posture_hold_seconds = Number(2.5);
  s.save();
  ASSERT_TRUE(fs::is_regular_file(data / L"settings.json"));
  const Settings loaded = Settings::load();
  EXPECT_EQ(loaded.deviation_threshold_degrees.value(), 22.0);
  EXPECT_TRUE(loaded.deviation_threshold_degrees.is_whole());
  EXPECT_EQ(loaded.good_posture_hold_seconds.value(), 2.5);
}

TEST_F(NonAsciiProfile, TheUserModelIsFoundAndOpens) {
  copy_model(data / L"models" / L"pose_landmarker_lite.task");
  const std::filesystem::path found = ensure_model_path(dir.path() / L"no-such-app" / L"model.task", ModelSource{});
  EXPECT_EQ(found.wstring(), user_model_path().wstring());
  EXPECT_NO_THROW(PoseDetector{found});
}

TEST_F(NonAsciiProfile, TheModelBundleOpensOnThePath) {
  const fs::path task = local / L"\u65e5\u672c.task";
  copy_model(task);
  const engine::ModelBundle bundle(task);
  EXPECT_FALSE(bundle.pose_detector().bytes.empty());
  EXPECT_FALSE(bundle.pose_landmarks_detector().bytes.empty());
}

TEST_F(NonAsciiProfile, AMissingBundleIsNamedInFull) {
  try {
    engine::ModelBundle bundle(local / L"\u65e5\u672c.task");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(utf8(local / L"\u65e5\u672c.task")), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace plumbline
