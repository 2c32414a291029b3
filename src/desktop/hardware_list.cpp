/*
 * Builds the device list for the speech engine: a CPU entry from the sampler's readings and the
 * CPU feature flags, followed by one GPU entry per usable nvidia-smi line. get_hardware_list reads
 * the sampler through with_sampler, then runs the blocking probe on the runtime's blocking pool,
 * and turns an exception thrown there into a failure that carries its text. When nvidia-smi gives
 * no output, the list holds only the CPU. to_json writes each entry and leaves out the sizes it
 * lacks.
 */
#include "desktop/hardware_list.h"

#include <array>
#include <exception>
#include <utility>

#include "desktop/sys_info_lock.h"
#include "platform/run_hidden.h"
#include "support/plain_text.h"

namespace sorelvian {
namespace {

struct ArchitectureRule {
  std::array<std::string_view, 2> patterns;  // either one matches; empty ones never
  std::vector<std::string> features;
};

// Order matters because the first match wins: "rtx 4" and "rtx 3" are tested before the bare
// "rtx". For example, "NVIDIA GeForce RTX 3080" gives Ampere and TF32, while "Quadro RTX 8000"
// matches none of the numbered rules and gets "RTX Tensor".
const std::vector<ArchitectureRule>& architecture_rules() {
  static const std::vector<ArchitectureRule> rules = {
      {{"rtx 4", "ada"}, {"Ada Lovelace", "TF32"}},
      {{"rtx 3", ""}, {"Ampere", "TF32"}},
      {{"rtx 2", ""}, {"Turing"}},
      {{"rtx", ""}, {"RTX Tensor"}},
      {{"gtx", ""}, {"Legacy (No Tensor)"}},
  };
  return rules;
}

// Lower-casing the ASCII letters is enough here: the patterns are ASCII, and no other
// character lower-cases to a text that holds one of their letters (only the Kelvin sign and
// the dotted capital I lower-case into ASCII, to "k" and "i").
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// Splits at every comma and keeps empty fields: "a,,b" gives three fields, and a line without a
// comma, even an empty one, gives a single field.
std::vector<std::string_view> split_at_commas(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) return fields;
    line.remove_prefix(comma + 1);
  }
}

}  // namespace

CpuSummary summarize_cpu(std::string_view brand, std::optional<std::size_t> physical_cores,
                         std::uint64_t total_memory_bytes) {
  // 1073741824 is 2^30, so 17179869184 bytes gives 16.0 GiB; an empty brand becomes "Unknown CPU".
  return {brand.empty() ? "Unknown CPU" : std::string(brand), physical_cores.value_or(0),
          static_cast<double>(total_memory_bytes) / 1073741824.0};
}

HardwareEntry cpu_entry(const CpuSummary& cpu, const CpuFeatures& features) {
  HardwareEntry entry{"cpu", cpu.name, "cpu", std::nullopt, cpu.ram_gb, {}};
  // The else-if keeps the flags exclusive, so a processor with AVX-512 is not also listed with
  // AVX2.
  if (features.avx512f) {
    entry.features.push_back("AVX-512");
  } else if (features.avx2) {
    entry.features.push_back("AVX2");
  }
  if (cpu.physical_cores != 0)
    entry.features.push_back(std::to_string(cpu.physical_cores) + " Cores");
  return entry;
}

std::vector<std::string> architecture_features(std::string_view gpu_name) {
  std::string lower = ascii_lower(gpu_name);
  for (const auto& rule : architecture_rules())
    for (std::string_view pattern : rule.patterns)
      if (!pattern.empty() && lower.find(pattern) != std::string::npos) return rule.features;
  return {};
}

std::vector<HardwareEntry> gpu_entries(std::string_view output) {
  std::vector<HardwareEntry> entries;
  for (std::string_view line : output_lines(output)) {
    auto fields = split_at_commas(line);
    // A line must have exactly two fields: a GPU name that contains a comma splits into three, and
    // that line is skipped.
    if (fields.size() != 2) continue;
    std::string_view name = trim_unicode_space(fields[0]);
    if (name.empty()) continue;
    // A memory figure that does not parse gives 0 GB instead of dropping the GPU; 8192 MiB gives
    // 8.0.
    double memory_mib = parse_float(trim_unicode_space(fields[1])).value_or(0.0);
    // The index counts only the entries kept so far, so skipped lines leave no gaps: the first two
    // usable lines become cuda:0 and cuda:1.
    entries.push_back({"cuda:" + std::to_string(entries.size()), std::string(name), "gpu",
                       memory_mib / 1024.0, std::nullopt, architecture_features(name)});
  }
  return entries;
}

std::vector<HardwareEntry> probe_hardware_list(const CpuSummary& cpu) {
  std::vector<HardwareEntry> entries = {cpu_entry(cpu, detect_cpu_features())};
  auto output =
      run_hidden("nvidia-smi", {"--query-gpu=name,memory.total", "--format=csv,noheader,nounits"});
  // Without output from nvidia-smi the CPU entry stands alone, and no failure is reported.
  if (!output) return entries;
  for (auto& gpu : gpu_entries(*output)) entries.push_back(std::move(gpu));
  return entries;
}

Task<Result<std::vector<HardwareEntry>>> get_hardware_list(AppHandle app) {
  auto cpu = with_sampler(app, [](SystemSampler& sampler) {
    sampler.refresh_memory();
    return summarize_cpu(sampler.cpu_brand(), sampler.physical_core_count(),
                         sampler.total_memory_bytes());
  });
  // A failure from the sampler step ends the command before any process is started.
  if (!cpu) co_return cpu.failure();
  std::optional<std::vector<HardwareEntry>> entries;
  std::string failure;
  try {
    // Captured by reference: this frame waits for the job (see run_blocking).
    entries = co_await run_blocking(app.runtime().blocking_pool(),
                                    [&] { return probe_hardware_list(*cpu); });
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // entries is empty only when the probe threw, and failure then holds that exception's text.
  if (!entries) co_return fail(failure);
  co_return std::move(*entries);
}

nlohmann::ordered_json to_json(const HardwareEntry& entry) {
  nlohmann::ordered_json json = {
      {"id", entry.id}, {"name", entry.name}, {"device_type", entry.device_type}};
  if (entry.vram_gb) json["vram_gb"] = *entry.vram_gb;
  if (entry.ram_gb) json["ram_gb"] = *entry.ram_gb;
  // features is always written, as an empty array when no rule or flag added one.
  json["features"] = entry.features;
  return json;
}

}  // namespace sorelvian
