/*
 * Tests how the hardware list is built: one CPU entry from the brand, core count and memory plus
 * two instruction-set flags, then one GPU entry per usable line of the nvidia-smi name and memory
 * query, with features picked from the GPU's name. The GPU cases run probe_hardware_list against
 * FakeNvidiaSmi; the JSON cases check that keys keep the record's order and that a CPU carries
 * only ram_gb while a GPU carries only vram_gb.
 */
#include <gtest/gtest.h>

#include "desktop/hardware_list.h"
#include "fake_nvidia_smi.h"
#include "test_app.h"

namespace sorelvian {
namespace {

using testing::FakeNvidiaSmi;
using testing::GpuQuery;
using testing::TempHome;
using testing::TestApp;

using Features = std::vector<std::string>;

// Brand and cores go to summarize_cpu, features holds the two instruction-set flags, and expected
// is the whole entry the pair should give.
struct CpuCase {
  const char* name;
  std::string brand;
  std::optional<std::size_t> cores;
  CpuFeatures features;
  HardwareEntry expected;
};

// Lets gtest show a failing case by its name rather than by its bytes.
void PrintTo(const CpuCase& c, std::ostream* os) {
  *os << c.name;
}

class CpuEntry : public ::testing::TestWithParam<CpuCase> {};

TEST_P(CpuEntry, IsBuiltFromTheSamplerAndTheInstructionSets) {
  const CpuCase& c = GetParam();
  // 17179869184 bytes is 16 × 1073741824, so every expected entry carries ram_gb 16.0.
  EXPECT_EQ(cpu_entry(summarize_cpu(c.brand, c.cores, 17179869184u), c.features), c.expected);
}

const std::string kBrand = "AMD Ryzen 7 7700X 8-Core Processor";

// An empty brand becomes Unknown CPU, an unknown core count drops the cores feature, and with both
// flags set only AVX-512 is named, not AVX2 beside it.
INSTANTIATE_TEST_SUITE_P(
    Samplers, CpuEntry,
    ::testing::Values(CpuCase{"avx512_is_named_alone",
                              kBrand,
                              8,
                              {true, true},
                              {"cpu", kBrand, "cpu", std::nullopt, 16.0, {"AVX-512", "8 Cores"}}},
                      CpuCase{"avx2",
                              kBrand,
                              8,
                              {true, false},
                              {"cpu", kBrand, "cpu", std::nullopt, 16.0, {"AVX2", "8 Cores"}}},
                      CpuCase{"cores_unknown",
                              kBrand,
                              std::nullopt,
                              {true, false},
                              {"cpu", kBrand, "cpu", std::nullopt, 16.0, {"AVX2"}}},
                      CpuCase{"no_processor_listed",
                              "",
                              4,
                              {false, false},
                              {"cpu", "Unknown CPU", "cpu", std::nullopt, 16.0, {"4 Cores"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CpuEntry, RamIsInGibibytesUnrounded) {
  // 16e9 bytes over 1073741824 is about 14.90, so the figure is kept unrounded rather than shown
  // as 16.
  EXPECT_DOUBLE_EQ(summarize_cpu("x", 1, 16'000'000'000u).ram_gb, 16e9 / 1073741824.0);
}

struct ArchitectureCase {
  const char* name;
  Features features;
};

void PrintTo(const ArchitectureCase& c, std::ostream* os) {
  *os << c.name;
}

class GpuArchitecture : public ::testing::TestWithParam<ArchitectureCase> {};

TEST_P(GpuArchitecture, FollowsTheFirstMatchingRule) {
  EXPECT_EQ(architecture_features(GetParam().name), GetParam().features);
}

// Lowercase names match as well as capitalised ones, TITAN RTX gets the plain RTX Tensor feature,
// and a name none of the rules fits, such as Tesla T4, gets an empty list.
INSTANTIATE_TEST_SUITE_P(
    Names, GpuArchitecture,
    ::testing::Values(ArchitectureCase{"NVIDIA GeForce RTX 4090", {"Ada Lovelace", "TF32"}},
                      ArchitectureCase{"NVIDIA RTX 6000 Ada Generation", {"Ada Lovelace", "TF32"}},
                      ArchitectureCase{"Quadro RTX 4000", {"Ada Lovelace", "TF32"}},
                      ArchitectureCase{"NVIDIA GeForce RTX 3080 Ti", {"Ampere", "TF32"}},
                      ArchitectureCase{"GeForce RTX 2070 SUPER", {"Turing"}},
                      ArchitectureCase{"TITAN RTX", {"RTX Tensor"}},
                      ArchitectureCase{"NVIDIA GeForce GTX 1080", {"Legacy (No Tensor)"}},
                      ArchitectureCase{"nvidia geforce gtx 1650", {"Legacy (No Tensor)"}},
                      ArchitectureCase{"Tesla T4", {}}));

struct ListCase {
  const char* name;
  std::string output;
  std::vector<HardwareEntry> gpus;
};

void PrintTo(const ListCase& c, std::ostream* os) {
  *os << c.name;
}

class GpuList : public ::testing::TestWithParam<ListCase> {};

// Only the name and memory query runs, once, and the CPU entry passed to probe_hardware_list stays
// first whatever the output.
TEST_P(GpuList, HasOneEntryPerUsableLineAfterTheCpu) {
  TempHome home;
  FakeNvidiaSmi nvidia_smi(home);
  nvidia_smi.prints(GpuQuery::List, GetParam().output);
  CpuSummary cpu{kBrand, 8, 16.0};
  auto entries = probe_hardware_list(cpu);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().id, "cpu");
  EXPECT_EQ(entries.front().ram_gb, 16.0);
  EXPECT_EQ(std::vector<HardwareEntry>(entries.begin() + 1, entries.end()), GetParam().gpus);
  EXPECT_EQ(
      nvidia_smi.calls(),
      (std::vector<std::string>{"--query-gpu=name,memory.total --format=csv,noheader,nounits"}));
}

// Builds a GPU entry with vram_gb set and ram_gb absent, matching what the prober returns.
HardwareEntry gpu(std::string id, std::string name, double vram_gb, Features features) {
  return {std::move(id), std::move(name), "gpu", vram_gb, std::nullopt, std::move(features)};
}

// Memory comes in MiB and is divided by 1024: 24564 gives 23.98828125, and 1.5e3 is read as a
// float, giving 1500/1024. A line with other than two fields or a blank name yields nothing, a
// blank name uses up no index, a memory field that is not a number gives 0, and output with any
// byte that is not UTF-8 yields no GPU at all, even from its valid lines.
INSTANTIATE_TEST_SUITE_P(
    Outputs, GpuList,
    ::testing::Values(
        ListCase{"two_gpus",
                 "NVIDIA GeForce RTX 4090, 24564\nNVIDIA GeForce GTX 1080, 8192\n",
                 {gpu("cuda:0", "NVIDIA GeForce RTX 4090", 23.98828125, {"Ada Lovelace", "TF32"}),
                  gpu("cuda:1", "NVIDIA GeForce GTX 1080", 8, {"Legacy (No Tensor)"})}},
        ListCase{
            "carriage_returns_and_no_final_line_break",
            "Tesla T4, 15360\r\nTITAN RTX, 24576",
            {gpu("cuda:0", "Tesla T4", 15, {}), gpu("cuda:1", "TITAN RTX", 24, {"RTX Tensor"})}},
        ListCase{"blank_name_takes_no_index",
                 " \t, 8192\nTesla T4, 15360\n",
                 {gpu("cuda:0", "Tesla T4", 15, {})}},
        ListCase{"memory_not_a_number", "Tesla T4, [N/A]\n", {gpu("cuda:0", "Tesla T4", 0, {})}},
        ListCase{"memory_as_a_float",
                 "Tesla T4, 1.5e3\n",
                 {gpu("cuda:0", "Tesla T4", 1500.0 / 1024, {})}},
        ListCase{"three_fields_are_skipped", "Tesla T4, 15360, 1\nQuadro, RTX 4000, 8192\n", {}},
        ListCase{
            "error_message_and_blank_lines",
            "\nNVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver.\n\n",
            {}},
        ListCase{"not_utf8", "Tesla T4, 15360\n\xff\n", {}}, ListCase{"nothing_printed", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no nvidia-smi on PATH the probe still succeeds and lists the CPU alone.
TEST(GpuList, WithoutNvidiaSmiOnlyTheCpuIsListed) {
  TempHome home;
  testing::hide_all_programs(home);
  auto entries = probe_hardware_list({kBrand, 8, 16.0});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, "cpu");
}

TEST(HardwareListCommand, LeavesAbsentFiguresOutOfTheJson) {
  TestApp app;
  FakeNvidiaSmi nvidia_smi(app.home());
  nvidia_smi.prints(GpuQuery::List, "NVIDIA GeForce RTX 4090, 24564\n");
  auto reply = app.invoke("get_hardware_list");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->size(), 2u);

  const auto& cpu = (*reply)[0];
  EXPECT_EQ(cpu["id"], "cpu");
  EXPECT_EQ(cpu["device_type"], "cpu");
  EXPECT_TRUE(cpu["name"].is_string());
  EXPECT_GT(cpu["ram_gb"].get<double>(), 0.0);
  // The CPU entry has no vram_gb key at all rather than a null one.
  EXPECT_FALSE(cpu.contains("vram_gb"));
  EXPECT_TRUE(cpu["features"].is_array());

  // The expected text fixes both the key order and that a GPU entry leaves ram_gb out.
  EXPECT_EQ((*reply)[1].dump(),
            R"({"id":"cuda:0","name":"NVIDIA GeForce RTX 4090","device_type":"gpu",)"
            R"("vram_gb":23.98828125,"features":["Ada Lovelace","TF32"]})");
}

struct EntryWritingCase {
  const char* name;
  HardwareEntry entry;
  std::string text;
};

void PrintTo(const EntryWritingCase& c, std::ostream* os) {
  *os << c.name;
}

class HardwareEntryWriting : public ::testing::TestWithParam<EntryWritingCase> {};

// The keys keep the record's order, and the figure a device does not have is left out.
TEST_P(HardwareEntryWriting, KeepsTheRecordsOrder) {
  EXPECT_EQ(to_json(GetParam().entry).dump(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HardwareEntryWriting,
    ::testing::Values(
        EntryWritingCase{"cpu",
                         {"cpu", kBrand, "cpu", std::nullopt, 31.5, {"AVX2", "8 Cores"}},
                         R"({"id":"cpu","name":"AMD Ryzen 7 7700X 8-Core Processor",)"
                         R"("device_type":"cpu","ram_gb":31.5,"features":["AVX2","8 Cores"]})"},
        EntryWritingCase{"gpu_without_features",
                         {"cuda:1", "Tesla K80", "gpu", 11.25, std::nullopt, {}},
                         R"({"id":"cuda:1","name":"Tesla K80","device_type":"gpu",)"
                         R"("vram_gb":11.25,"features":[]})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorelvian
