/*
 * Tests the live hardware figures: whole_percent rounds the CPU usage, probe_gpu_stats reads the
 * load and name queries of nvidia-smi and joins them with a CPU percent the caller passes, and
 * get_hw_stats answers with the five figures as JSON. The last tests cover the sampler lock:
 * nvidia-smi runs while the lock is not held, and once a task throws inside with_sampler both
 * hardware commands fail with the poisoned-lock message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>

#include "desktop/hw_stats.h"
#include "desktop/sys_info_lock.h"
#include "eventually.h"
#include "fake_nvidia_smi.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using testing::FakeNvidiaSmi;
using testing::GpuQuery;
using testing::TempHome;
using testing::TestApp;

struct PercentCase {
  float usage;
  std::uint32_t percent;
};

void PrintTo(const PercentCase& c, std::ostream* os) {
  *os << c.usage;
}

class CpuPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(CpuPercent, RoundsHalvesAwayFromZeroAndSaturates) {
  EXPECT_EQ(whole_percent(GetParam().usage), GetParam().percent);
}

// Halves round away from zero (0.5 to 1, 37.5 to 38), negatives and NaN give 0, and anything past
// the 32-bit range, infinity included, saturates to 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Rounding, CpuPercent,
    ::testing::Values(PercentCase{37.5f, 38}, PercentCase{99.49f, 99}, PercentCase{0.5f, 1},
                      PercentCase{0.49f, 0}, PercentCase{100.0f, 100}, PercentCase{-3.0f, 0},
                      PercentCase{std::numeric_limits<float>::quiet_NaN(), 0},
                      PercentCase{1e10f, 4294967295u},
                      PercentCase{std::numeric_limits<float>::infinity(), 4294967295u}));

// Each case gives the bytes for the two queries; the 7 passed to probe_gpu_stats comes back
// unchanged as cpu_percent.
struct ProbeCase {
  const char* name;
  std::string load_output;
  std::string names_output;
  HwStats expected;  // cpu_percent is always 7
};

void PrintTo(const ProbeCase& c, std::ostream* os) {
  *os << c.name;
}

class GpuProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(GpuProbe, ReadsWhatNvidiaSmiPrints) {
  TempHome home;
  FakeNvidiaSmi nvidia_smi(home);
  nvidia_smi.prints(GpuQuery::Load, GetParam().load_output);
  nvidia_smi.prints(GpuQuery::Names, GetParam().names_output);
  EXPECT_EQ(probe_gpu_stats(7), GetParam().expected);
}

const std::string kRtx = "NVIDIA GeForce RTX 4090";

// A load line counts only with exactly three unsigned whole numbers: a unit, a wrong field count,
// [N/A], a minus sign even on -0, or a utilisation above 4294967295 zero all three, while a plus
// sign and Unicode white space are accepted. Memory takes up to 18446744073709551615. Only the
// first load line counts, yet every name line is kept, joined by a line break; a tool error text
// becomes the name, and blank names or bytes that are not UTF-8 give CPU Mode.
INSTANTIATE_TEST_SUITE_P(
    Outputs, GpuProbe,
    ::testing::Values(
        ProbeCase{"one_gpu", "45, 3120, 8192\n", kRtx + "\n", {kRtx, 3120, 8192, 45, 7}},
        ProbeCase{
            "carriage_return", "45, 3120, 8192\r\n", kRtx + "\r\n", {kRtx, 3120, 8192, 45, 7}},
        ProbeCase{"no_final_line_break", "45, 3120, 8192", kRtx, {kRtx, 3120, 8192, 45, 7}},
        ProbeCase{"two_gpus_first_figures_every_name",
                  "45, 3120, 8192\n3, 100, 24564\n",
                  kRtx + "\nNVIDIA GeForce GTX 1080\n",
                  {kRtx + "\nNVIDIA GeForce GTX 1080", 3120, 8192, 45, 7}},
        ProbeCase{"first_field_not_a_number", "[N/A], 3120, 8192\n", kRtx, {kRtx, 0, 0, 0, 7}},
        ProbeCase{"two_fields", "45, 3120\n", kRtx, {kRtx, 0, 0, 0, 7}},
        ProbeCase{"four_fields", "45, 3120, 8192, 1\n", kRtx, {kRtx, 0, 0, 0, 7}},
        ProbeCase{"plus_signs", "+45, +3120, +8192\n", kRtx, {kRtx, 3120, 8192, 45, 7}},
        ProbeCase{"minus_zero", "-0, 3120, 8192\n", kRtx, {kRtx, 0, 0, 0, 7}},
        ProbeCase{"unit_in_a_field", "45 %, 3120, 8192\n", kRtx, {kRtx, 0, 0, 0, 7}},
        ProbeCase{"utilisation_overflows_32_bits", "4294967296, 1, 2\n", kRtx, {kRtx, 0, 0, 0, 7}},
        ProbeCase{"largest_figures",
                  "4294967295, 18446744073709551615, 0\n",
                  kRtx,
                  {kRtx, 18446744073709551615u, 0, 4294967295u, 7}},
        ProbeCase{"unicode_white_space",
                  "\u00a045 ,\u20033120\t, 8192\u3000\n",
                  kRtx,
                  {kRtx, 3120, 8192, 45, 7}},
        ProbeCase{"tool_error_message",
                  "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.\n",
                  "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.\n",
                  {"NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.",
                   0, 0, 0, 7}},
        ProbeCase{"blank_name", "45, 3120, 8192\n", " \n\r\n \n", {"CPU Mode", 3120, 8192, 45, 7}},
        ProbeCase{"nothing_printed", "", "", {"CPU Mode", 0, 0, 0, 7}},
        ProbeCase{"not_utf8", "45, 3120, 8192 \xff\n", "GPU \xff\n", {"CPU Mode", 0, 0, 0, 7}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no nvidia-smi found, the figures are zero and the passed CPU percent still comes through.
TEST(GpuProbe, WithoutNvidiaSmiTheFiguresAreZeroAndTheNameCpuMode) {
  TempHome home;
  testing::hide_all_programs(home);
  EXPECT_EQ(probe_gpu_stats(12), (HwStats{"CPU Mode", 0, 0, 0, 12}));
}

// The load query runs before the name query, each once; only the load query asks for nounits.
TEST(GpuProbe, RunsTheTwoQueriesWithTheirArguments) {
  TempHome home;
  FakeNvidiaSmi nvidia_smi(home);
  (void)probe_gpu_stats(0);
  EXPECT_EQ(
      nvidia_smi.calls(),
      (std::vector<std::string>{
          "--query-gpu=utilization.gpu,memory.used,memory.total --format=csv,noheader,nounits",
          "--query-gpu=name --format=csv,noheader"}));
}

// A multi-line GPU name is written with its line break escaped, and the keys follow the record's
// order.
TEST(HwStatsReply, WritesTheFiveFiguresInTheRecordsOrder) {
  EXPECT_EQ(to_json(HwStats{"GPU A\nGPU B", 3120, 8192, 45, 7}).dump(),
            R"({"gpu_name":"GPU A\nGPU B","vram_used_mb":3120,"vram_total_mb":8192,)"
            R"("gpu_util_percent":45,"cpu_percent":7})");
}

TEST(HwStatsCommand, AnswersWithAllFiveFigures) {
  TestApp app;
  FakeNvidiaSmi nvidia_smi(app.home());
  nvidia_smi.prints(GpuQuery::Load, "45, 3120, 8192\n");
  nvidia_smi.prints(GpuQuery::Names, kRtx + "\n");
  auto reply = app.invoke("get_hw_stats");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["gpu_name"], kRtx);
  EXPECT_EQ((*reply)["vram_used_mb"], 3120);
  EXPECT_EQ((*reply)["vram_total_mb"], 8192);
  EXPECT_EQ((*reply)["gpu_util_percent"], 45);
  // The CPU figure is not set by the test, so only its type and its 0 to 100 range are checked.
  ASSERT_TRUE((*reply)["cpu_percent"].is_number_unsigned());
  EXPECT_LE((*reply)["cpu_percent"].get<std::uint32_t>(), 100u);
  EXPECT_EQ(reply->size(), 5u);
}

TEST(HwStatsCommand, SucceedsInCpuModeWithoutNvidiaSmi) {
  TestApp app;
  testing::hide_all_programs(app.home());
  auto reply = app.invoke("get_hw_stats");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["gpu_name"], "CPU Mode");
  EXPECT_EQ((*reply)["vram_used_mb"], 0);
  EXPECT_EQ((*reply)["gpu_util_percent"], 0);
}

// The held fake loops until released, so the command is stuck inside nvidia-smi; a second
// with_sampler call finishing within kPatience shows the lock was let go before the tool ran.
TEST(HwStatsCommand, NvidiaSmiRunsWithTheSamplerLockReleased) {
  TestApp app;
  FakeNvidiaSmi nvidia_smi(app.home());
  nvidia_smi.hold();
  auto pending = app.invoke_async("get_hw_stats", nlohmann::json::object());
  ASSERT_TRUE(testing::eventually([&] { return !nvidia_smi.calls().empty(); }));

  // While nvidia-smi hangs, another holder gets the lock at once.
  auto reader = std::async(std::launch::async, [&] {
    return with_sampler(app.app(), [](SystemSampler& sampler) { return sampler.cpu_brand(); });
  });
  bool got_lock = reader.wait_for(testing::kPatience) == std::future_status::ready;
  // Checked before release(): the command must still be waiting, so the reader's quick finish
  // cannot come from the command having returned.
  EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Released before pending.get(), which would otherwise wait on the held script without end.
  nvidia_smi.release();
  EXPECT_TRUE(got_lock);
  EXPECT_TRUE(pending.get());
}

TEST(HwStatsCommand, ABrokenSamplerLockFailsBothHardwareCommands) {
  TestApp app;
  // A throw inside with_sampler poisons the lock for this app, after which both hardware commands
  // report the same poisoned-lock error.
  EXPECT_THROW(with_sampler(app.app(),
                            [](SystemSampler&) -> int { throw std::runtime_error("died inside"); }),
               std::runtime_error);
  for (const char* command : {"get_hw_stats", "get_hardware_list"}) {
    auto reply = app.invoke(command);
    ASSERT_FALSE(reply) << command;
    EXPECT_EQ(reply.error(), "poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace sorelvian
