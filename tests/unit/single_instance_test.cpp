/*
 * Starts more than one copy under one name within the test process and checks which counts as
 * first and whether a later one's request reaches it. The first test follows a claim from its
 * making to its end. Except on Windows, a table of cases then puts a link, file, folder or socket
 * at one of the claim's names in a temporary runtime folder, before a copy runs or in place of a
 * running one's FIFO. Each case expects two later starts to be heard and the name to hold the
 * right kind of file again.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

#include "test_support.h"

namespace plumbline {
namespace {

// A claim of this test's own, so that nothing else running on the machine takes part.
std::string fresh_name() { return "plumbline-test-" + std::to_string(std::random_device{}()); }

TEST(SingleInstance, LaterStartsAskTheFirstAndTheClaimGoesWithIt) {
  testing::TempDir runtime;
  testing::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string().c_str());
  const std::string name = fresh_name();
  auto running = std::make_unique<SingleInstance>(name);
  ASSERT_TRUE(running->first());
  EXPECT_FALSE(running->show_requested());

  // Both starts end before the running copy looks, so their requests gather unread.
  for (int start = 0; start < 2; ++start) {
    SingleInstance later(name);
    EXPECT_FALSE(later.first());
    EXPECT_FALSE(later.show_requested()) << "a later start is asked nothing";
  }
  EXPECT_TRUE(running->show_requested()) << "two requests between two looks come as one";
  EXPECT_FALSE(running->show_requested());

  // The claim must be let go before `next` starts in the same process.
  running.reset();
  SingleInstance next(name);
  EXPECT_TRUE(next.first()) << "the ended copy's claim stayed behind";
  EXPECT_FALSE(next.show_requested()) << "requests to the ended copy are not the new one's";
  SingleInstance other(fresh_name());
  EXPECT_TRUE(other.first()) << "another name is another claim";
}

#ifndef _WIN32
namespace fs = std::filesystem;

// What someone leaves at one of the claim's names in the runtime folder, and when: before any
// copy runs, or in place of the running copy's FIFO.
enum class Planted { LINK_TO_A_FILE, FILE, FOLDER, DANGLING_LINK, SOCKET };
// One row of the table. `label` becomes part of the test's name, so it must be unique among the
// rows.
struct Plant {
  const char* label;
  const char* suffix;  // ".show" (the FIFO) or ".lock"
  Planted what;
  bool while_running;
};

std::string label(const ::testing::TestParamInfo<Plant>& info) { return info.param.label; }
void PrintTo(const Plant& plant, std::ostream* out) { *out << plant.label; }

class SomethingElseAtAName : public ::testing::TestWithParam<Plant> {
 protected:
  // Members are initialised in this order: `runtime` is built from `dir`, and the variable takes
  // its text from `runtime`, so moving a line up would read a path not yet built.
  testing::TempDir dir;
  fs::path runtime = dir.path() / "runtime";
  fs::path elsewhere = dir.path() / "elsewhere";
  testing::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.c_str()};
  std::string name = fresh_name();
  // Stays a no-op for a folder or socket, which have no contents to read back; those rows rest on
  // the other checks.
  std::function<void()> expect_untouched = [] {};

  void SetUp() override {
    fs::create_directories(runtime);
    // Leaves the folder to its owner alone, mode 0700, as the XDG rules ask of a runtime folder.
    fs::permissions(runtime, fs::perms::owner_all);
    fs::create_directories(elsewhere);
  }

  // Puts the thing at `at`, with a way to tell afterwards that nothing went through it.
  void plant(const fs::path& at, Planted what) {
    const fs::path target = elsewhere / "precious";
    switch (what) {
      case Planted::LINK_TO_A_FILE:
        testing::write_file(target, "precious");
        fs::create_symlink(target, at);
        expect_untouched = [target] { EXPECT_EQ(testing::read_file(target), "precious"); };
        break;
      case Planted::FILE:
        testing::write_file(at, "precious");
        fs::create_hard_link(at, target);  // stays readable once the name is taken back
        expect_untouched = [target] { EXPECT_EQ(testing::read_file(target), "precious"); };
        break;
      case Planted::FOLDER:
        fs::create_directory(at);
        break;
      case Planted::DANGLING_LINK:
        fs::create_symlink(target, at);
        expect_untouched = [target] { EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "made through the link"; };
        break;
      case Planted::SOCKET: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly less, so that `strcpy` has room for the closing null byte.
        ASSERT_LT(at.native().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, at.c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        ::close(fd);  // the socket file stays
        break;
      }
    }
  }

  // A later start, on a thread of its own while the running copy keeps looking for requests as
  // its main loop does: true once its request has come through.
  bool later_start_reaches(SingleInstance& running) {
    std::atomic<bool> later_first = true;
    std::thread later([&] {
      SingleInstance start(name);
      later_first = start.first();
    });
    bool reached = false;
    // The looking goes on while the other thread's constructor runs. Seven seconds outlast the
    // five a start may wait, so a slow request is still seen; the loop ends early at the first
    // one.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(7);  // a start waits 5 s
    while (!reached && std::chrono::steady_clock::now() < give_up) {
      reached = running.show_requested();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joined before the result is read; the thread's `start` is gone by then, so the caller can
    // begin another.
    later.join();
    EXPECT_FALSE(later_first) << "a later start ran beside the running copy";
    return reached;
  }
};

TEST_P(SomethingElseAtAName, IsNeverUsedAndTheRunningCopyStillHearsLaterStarts) {
  const Plant& p = GetParam();
  const fs::path at = runtime / (name + p.suffix);
  std::unique_ptr<SingleInstance> running;
  if (p.while_running) {
    running = std::make_unique<SingleInstance>(name);
    ASSERT_TRUE(fs::is_fifo(at));
    // The name has to be freed, or the planted thing could not be made in the FIFO's place. The
    // copy itself lives on meanwhile.
    fs::remove(at);
  }
  plant(at, p.what);
  if (!running) running = std::make_unique<SingleInstance>(name);
  ASSERT_TRUE(running->first());

  EXPECT_TRUE(later_start_reaches(*running)) << "the running copy did not hear a later start";
  expect_untouched();
  // Looks at the name itself: `status` would follow a planted link and take the regular file
  // behind it for the lock.
  const fs::file_status now = fs::symlink_status(at);
  EXPECT_TRUE(p.suffix == std::string(".show") ? fs::is_fifo(now) : fs::is_regular_file(now))
      << "the running copy did not make the name its own again";
  // Shows that the copy goes on listening after it took the name back, not just for one request.
  EXPECT_TRUE(later_start_reaches(*running)) << "a second later start was not heard";
}

// Rows with `true` need the `.show` suffix, because the test asserts a FIFO at the name before
// taking it away; a `.lock` row with `true` would stop there.
INSTANTIATE_TEST_SUITE_P(
    Table, SomethingElseAtAName,
    ::testing::Values(Plant{"FifoLinkToAFile", ".show", Planted::LINK_TO_A_FILE, false},
                      Plant{"FifoFile", ".show", Planted::FILE, false},
                      Plant{"FifoFolder", ".show", Planted::FOLDER, false},
                      Plant{"FifoDanglingLink", ".show", Planted::DANGLING_LINK, false},
                      Plant{"FifoSocket", ".show", Planted::SOCKET, false},
                      Plant{"FifoLinkToAFileWhileRunning", ".show", Planted::LINK_TO_A_FILE, true},
                      Plant{"FifoFileWhileRunning", ".show", Planted::FILE, true},
                      Plant{"FifoFolderWhileRunning", ".show", Planted::FOLDER, true},
                      Plant{"FifoDanglingLinkWhileRunning", ".show", Planted::DANGLING_LINK, true},
                      Plant{"FifoSocketWhileRunning", ".show", Planted::SOCKET, true},
                      Plant{"LockLinkToAFile", ".lock", Planted::LINK_TO_A_FILE, false},
                      Plant{"LockFolder", ".lock", Planted::FOLDER, false},
                      Plant{"LockDanglingLink", ".lock", Planted::DANGLING_LINK, false},
                      Plant{"LockSocket", ".lock", Planted::SOCKET, false}),
    label);
#endif

}  // namespace
}  // namespace plumbline
