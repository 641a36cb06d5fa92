#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

  for (int start = 0; start < 2; ++start) {
    SingleInstance later(name);
    EXPECT_FALSE(later.first());
    EXPECT_FALSE(later.show_requested()) << "a later start is asked nothing";
  }
  EXPECT_TRUE(running->show_requested()) << "two requests between two looks come as one";
  EXPECT_FALSE(running->show_requested());

  running.reset();
  SingleInstance next(name);
  EXPECT_TRUE(next.first()) << "the ended copy's claim stayed behind";
  EXPECT_FALSE(next.show_requested()) << "requests to the ended copy are not the new one's";
  SingleInstance other(fresh_name());
  EXPECT_TRUE(other.first()) << "another name is another claim";
}

}  // namespace
}  // namespace plumbline
