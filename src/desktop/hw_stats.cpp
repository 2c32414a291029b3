/*
 * Gathers the status bar's load: get_hw_stats reads the CPU percentage through with_sampler, then
 * runs two nvidia-smi queries on the blocking pool. The load query gives the first GPU's use and
 * memory, and the name query gives the names; a query that yields nothing falls back to zeros or
 * "CPU Mode". The command therefore fails only on a sampler failure or a thrown exception.
 */
#include "desktop/hw_stats.h"

#include <cmath>
#include <exception>
#include <optional>

#include "desktop/sys_info_lock.h"
#include "platform/run_hidden.h"
#include "support/plain_text.h"

namespace sorelvian {

std::uint32_t whole_percent(float usage) {
  double rounded = std::round(static_cast<double>(usage));
  // The comparison is false for NaN, and negative inputs round to zero or below, so both give 0;
  // for example, -0.4 rounds to -0.
  if (!(rounded > 0)) return 0;  // NaN too
  // Clamped because converting a double beyond the 32-bit range to uint32_t is undefined.
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

GpuLoad parse_gpu_load(std::string_view output) {
  auto lines = output_lines(output);
  if (lines.empty()) return {};
  std::string_view line = trim_unicode_space(lines.front());
  // At most three fields: the third keeps any further commas, and then does not parse.
  auto first_comma = line.find(',');
  if (first_comma == std::string_view::npos) return {};
  // For "45, 3120, 8192" the trimmed fields give {45, 3120, 8192}; "45, 3120" has no second comma
  // and gives all zeros.
  auto second_comma = line.find(',', first_comma + 1);
  if (second_comma == std::string_view::npos) return {};
  auto util = parse_u32(trim_unicode_space(line.substr(0, first_comma)));
  auto used =
      parse_u64(trim_unicode_space(line.substr(first_comma + 1, second_comma - first_comma - 1)));
  auto total = parse_u64(trim_unicode_space(line.substr(second_comma + 1)));
  // A single bad figure discards the other two as well, so the result never mixes parsed values
  // with zeros.
  if (!util || !used || !total) return {};
  return {*util, *used, *total};
}

std::string gpu_names(std::string_view output) {
  std::string_view names = trim_unicode_space(output);
  // Only the ends are trimmed, so two GPUs keep their names on separate lines.
  return names.empty() ? "CPU Mode" : std::string(names);
}

HwStats probe_gpu_stats(std::uint32_t cpu_percent) {
  auto load_output = run_hidden(
      "nvidia-smi",
      {"--query-gpu=utilization.gpu,memory.used,memory.total", "--format=csv,noheader,nounits"});
  // Without load output, or with output that does not parse, the figures stay 0.
  GpuLoad load = load_output ? parse_gpu_load(*load_output) : GpuLoad{};
  auto name_output = run_hidden("nvidia-smi", {"--query-gpu=name", "--format=csv,noheader"});
  // The name query runs whether or not the load query worked, so a GPU name can appear next to
  // zero load figures.
  return {name_output ? gpu_names(*name_output) : "CPU Mode", load.memory_used_mb,
          load.memory_total_mb, load.util_percent, cpu_percent};
}

Task<Result<HwStats>> get_hw_stats(AppHandle app) {
  auto cpu_percent = with_sampler(app, [](SystemSampler& sampler) {
    sampler.refresh_cpu_usage();
    return whole_percent(sampler.global_cpu_usage());
  });
  // The CPU reading comes first; its failure ends the command before nvidia-smi runs.
  if (!cpu_percent) co_return cpu_percent.failure();
  std::optional<HwStats> stats;
  std::string failure;
  try {
    stats = co_await run_blocking(app.runtime().blocking_pool(),
                                  [&] { return probe_gpu_stats(*cpu_percent); });
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // stats is empty only when the probe threw, and failure then holds that exception's text.
  if (!stats) co_return fail(failure);
  co_return *stats;
}

nlohmann::ordered_json to_json(const HwStats& stats) {
  return {{"gpu_name", stats.gpu_name},
          {"vram_used_mb", stats.vram_used_mb},
          {"vram_total_mb", stats.vram_total_mb},
          {"gpu_util_percent", stats.gpu_util_percent},
          {"cpu_percent", stats.cpu_percent}};
}

}  // namespace sorelvian
