#pragma once

// The devices the speech engine could run on, for the system settings dialog: the CPU first,
// then one entry per NVIDIA GPU that nvidia-smi lists.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "platform/cpu_features.h"
#include "support/result.h"
#include "support/runtime.h"

namespace sorelvian {

struct HardwareEntry {
  std::string id;  // "cpu" or "cuda:{index}"
  std::string name;
  std::string device_type;        // "cpu" or "gpu"
  std::optional<double> vram_gb;  // GPUs only
  std::optional<double> ram_gb;   // the CPU only
  std::vector<std::string> features;

  bool operator==(const HardwareEntry&) const = default;
};

// What the blocking probe needs from the sampler.
struct CpuSummary {
  std::string name;
  std::size_t physical_cores = 0;  // 0 when unknown
  double ram_gb = 0;
};

// The sampler's readings as the CPU entry uses them: "Unknown CPU" without a brand text,
// 0 cores when they cannot be counted, the memory in GiB.
CpuSummary summarize_cpu(std::string_view brand, std::optional<std::size_t> physical_cores,
                         std::uint64_t total_memory_bytes);

// "AVX-512" or else "AVX2" (never both), then "{n} Cores" when the count is known.
HardwareEntry cpu_entry(const CpuSummary& cpu, const CpuFeatures& features);

// The architecture class of a GPU by its name, by the first rule that matches.
std::vector<std::string> architecture_features(std::string_view gpu_name);

// One entry per usable "name, memory MiB" line of the list query; other lines are skipped.
std::vector<HardwareEntry> gpu_entries(std::string_view output);

// The CPU entry with the features this processor has, then the GPUs; blocks on nvidia-smi.
std::vector<HardwareEntry> probe_hardware_list(const CpuSummary& cpu);

// The command: reads the sampler under the SysInfo lock, then probes on the blocking pool.
Task<Result<std::vector<HardwareEntry>>> get_hardware_list(AppHandle app);

// Absent optional figures are left out, not written as null.
nlohmann::ordered_json to_json(const HardwareEntry& entry);

}  // namespace sorelvian
