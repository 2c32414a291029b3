#pragma once

// The system-information sampler: overall CPU load between two readings, the processor's
// brand text, the physical core count and the total memory, read from /proc and sysfs.

#include <cstdint>
#include <optional>
#include <string>

namespace sorelvian {

class SystemSampler {
 public:
  // Takes a first CPU reading (usage and frequency), as a new sampler does.
  SystemSampler();

  // Takes a new CPU reading; the load is measured between it and the previous one.
  void refresh_cpu_usage();
  void refresh_memory();

  // Overall load in percent over the last two readings (0 after a single reading).
  float global_cpu_usage() const { return usage_percent_; }
  // "model name" of the first processor, or empty when unknown.
  const std::string& cpu_brand() const { return brand_; }
  std::optional<std::uint32_t> cpu_frequency_mhz() const { return frequency_mhz_; }
  std::optional<std::size_t> physical_core_count() const;
  std::uint64_t total_memory_bytes() const { return total_memory_bytes_; }

 private:
  struct CpuTimes {
    std::uint64_t busy = 0;
    std::uint64_t total = 0;
  };
  static std::optional<CpuTimes> read_cpu_times();
  void read_cpu_identity();

  std::optional<CpuTimes> last_times_;
  float usage_percent_ = 0.0f;
  std::string brand_;
  std::optional<std::uint32_t> frequency_mhz_;
  std::uint64_t total_memory_bytes_ = 0;
};

}  // namespace sorelvian
