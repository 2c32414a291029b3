/*
 * Checks that StateRegistry keeps one shared value per type. get returns the same object on every
 * call, and find gives nullptr for a type never registered. A second manage of the same type fails
 * with an error naming that type, and the first value stays.
 */
#include "core/state_registry.h"

#include <gtest/gtest.h>

#include "core/shared_state.h"

namespace sorelvian {
namespace {

TEST(StateRegistry, HandsOutTheOneRegisteredValue) {
  StateRegistry registry;
  ASSERT_TRUE(registry.manage(std::make_shared<ServerToken>(ServerToken{"abc"})));
  EXPECT_EQ(registry.get<ServerToken>().value, "abc");
  EXPECT_EQ(&registry.get<ServerToken>(), &registry.get<ServerToken>());
  EXPECT_EQ(registry.find<ServerHandle>(), nullptr);
}

TEST(StateRegistry, RefusesASecondValueOfTheSameType) {
  StateRegistry registry;
  ASSERT_TRUE(registry.manage(std::make_shared<ServerToken>(ServerToken{"first"})));
  auto second = registry.manage(std::make_shared<ServerToken>(ServerToken{"second"}));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "state for type 'ServerToken' is already being managed");
  EXPECT_EQ(registry.get<ServerToken>().value, "first");
}

}  // namespace
}  // namespace sorelvian
