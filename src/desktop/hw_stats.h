#pragma once

// The machine's load for the status bar: the CPU load from the shared sampler, the first
// GPU's load and memory and the names of all GPUs from nvidia-smi.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct HwStats {
  std::string gpu_name;  // one name per GPU and line, or "CPU Mode"
  std::uint64_t vram_used_mb = 0;
  std::uint64_t vram_total_mb = 0;
  std::uint32_t gpu_util_percent = 0;
  std::uint32_t cpu_percent = 0;

  bool operator==(const HwStats&) const = default;
};

struct GpuLoad {
  std::uint32_t util_percent = 0;
  std::uint64_t memory_used_mb = 0;
  std::uint64_t memory_total_mb = 0;

  bool operator==(const GpuLoad&) const = default;
};

// A load percentage rounded to the nearest whole number, halves away from zero; negative
// values and NaN give 0, values past the 32-bit range its largest value.
std::uint32_t whole_percent(float usage);

// The first line of the load query ("45, 3120, 8192"), all or nothing: any figure that does
// not read as an unsigned number makes all three 0.
GpuLoad parse_gpu_load(std::string_view output);

// The name query's whole output, trimmed; "CPU Mode" when nothing is left.
std::string gpu_names(std::string_view output);

// Runs the two nvidia-smi queries one after the other; blocks.
HwStats probe_gpu_stats(std::uint32_t cpu_percent);

// The command: reads the CPU load under the SysInfo lock, then probes the GPUs on the
// blocking pool with the lock released.
Task<Result<HwStats>> get_hw_stats(AppHandle app);

nlohmann::ordered_json to_json(const HwStats& stats);

}  // namespace sorelvian
