/*
 * Feeds take_restart a table of death times and compares the pauses it returns: 2s, 4s, then 8s,
 * or none once three restarts fall inside a 300-second window. Each case starts from an empty
 * restarts vector and a zero time point.
 */
#include "speech/server/restart_budget.h"

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Deaths at these times after the start, each answered with a pause or, used up, with none.
TEST(RestartBudget, ThreeRestartsInFiveMinutesEachAfterAPauseTwiceAsLong) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> deaths;
    std::vector<std::optional<std::chrono::seconds>> pauses;
  };
  const std::optional<std::chrono::seconds> none;
  const Case cases[] = {
      {"one death", {0s}, {2s}},
      {"a server that keeps dying", {0s, 10s, 20s, 40s}, {2s, 4s, 8s, none}},
      {"used up stays used up within the window", {0s, 1s, 2s, 3s, 299s}, {2s, 4s, 8s, none, none}},
      {"the first restart leaves the window", {0s, 1s, 2s, 300s}, {2s, 4s, 8s, 8s}},
      {"a death now and then is always answered",
       {0s, 301s, 602s, 903s, 1204s},
       {2s, 2s, 2s, 2s, 2s}},
      {"the pause grows with the restarts the window holds", {0s, 200s, 350s}, {2s, 4s, 4s}},
  };
  for (const auto& c : cases) {
    std::vector<Clock::time_point> restarts;
    const Clock::time_point start{};
    std::vector<std::optional<std::chrono::seconds>> pauses;
    // restarts persists across one case's deaths. For example, at 300s the restart at 0s has left
    // the window, so the fourth death still gets 8s.
    for (auto death : c.deaths) pauses.push_back(take_restart(restarts, start + death));
    EXPECT_EQ(pauses, c.pauses) << c.what;
  }
}

}  // namespace
}  // namespace sorelvian
