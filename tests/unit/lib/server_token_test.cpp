/*
 * Checks compute_server_token, which turns a start time and a process id into a token. The token
 * must be 64 lowercase hex digits. It must change when the time moves by one nanosecond or the id
 * by one, and it must repeat for identical inputs.
 */
#include "lib/server_token.h"

#include <gtest/gtest.h>

namespace sorelvian {
namespace {

using std::chrono::system_clock;

void expect_token_shape(const std::string& token) {
  ASSERT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
}

TEST(ServerToken, IsSixtyFourLowerCaseHexDigitsAndDiffersPerStart) {
  auto now = system_clock::now();
  auto first = compute_server_token(now, 4242);
  auto later = compute_server_token(now + std::chrono::nanoseconds(1), 4242);
  auto other_process = compute_server_token(now, 4243);
  expect_token_shape(first);
  EXPECT_NE(first, later);
  EXPECT_NE(first, other_process);
  EXPECT_EQ(first, compute_server_token(now, 4242));
}

TEST(ServerToken, ClockBefore1970CountsAsZero) {
  // This is one day before the epoch. Its token must equal the one for the epoch itself, so any
  // earlier clock is handled as time zero.
  auto before_epoch = system_clock::time_point(std::chrono::seconds(-86400));
  auto token = compute_server_token(before_epoch, 7);
  expect_token_shape(token);
  EXPECT_EQ(token, compute_server_token(system_clock::time_point{}, 7));
}

}  // namespace
}  // namespace sorelvian
