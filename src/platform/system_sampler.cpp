/*
 * Reads processor, memory and topology figures from /proc and sysfs. The constructor stores the
 * brand and frequency from /proc/cpuinfo and a first /proc/stat reading; each refresh_cpu_usage
 * measures against the stored reading, then replaces it, so the load covers the time between two
 * calls. The core count is read afresh on each call.
 */
#include "platform/system_sampler.h"

#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace sorelvian {
namespace {

std::string trimmed(const std::string& text) {
  auto begin = text.find_first_not_of(" \t");
  auto end = text.find_last_not_of(" \t");
  return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

}  // namespace

SystemSampler::SystemSampler() {
  read_cpu_identity();
  last_times_ = read_cpu_times();
}

std::optional<SystemSampler::CpuTimes> SystemSampler::read_cpu_times() {
  std::ifstream stat("/proc/stat");
  std::string label;
  if (!(stat >> label) || label != "cpu") return std::nullopt;
  // user nice system idle iowait irq softirq steal; guest time is already inside user.
  std::uint64_t fields[8] = {};
  for (auto& field : fields) stat >> field;
  CpuTimes times;
  for (auto field : fields) times.total += field;
  // Idle and iowait count as waiting: a total of 1000 with idle 700 and iowait 50 gives busy 250.
  times.busy = times.total - fields[3] - fields[4];
  return times;
}

void SystemSampler::refresh_cpu_usage() {
  auto now = read_cpu_times();
  // A total that did not grow, or a failed read, keeps the previous percentage and avoids dividing
  // by zero.
  if (now && last_times_ && now->total > last_times_->total) {
    double busy = static_cast<double>(now->busy - last_times_->busy);
    double total = static_cast<double>(now->total - last_times_->total);
    // Busy rising by 30 while total rises by 120 gives 25.
    usage_percent_ = static_cast<float>(busy / total * 100.0);
  }
  if (now) last_times_ = now;
}

void SystemSampler::read_cpu_identity() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = trimmed(line.substr(0, colon));
    std::string value = trimmed(line.substr(colon + 1));
    if (key == "model name" && brand_.empty()) brand_ = value;
    if (key == "cpu MHz" && !frequency_mhz_) {
      try {
        // A value that does not parse leaves the frequency unset; 2893.204 truncates to 2893.
        frequency_mhz_ = static_cast<std::uint32_t>(std::stod(value));
      } catch (const std::exception&) {
      }
    }
  }
}

std::optional<std::size_t> SystemSampler::physical_core_count() const {
  // A physical core is one (package, core) pair; hyper-threads share it.
  std::set<std::pair<std::string, std::string>> cores;
  for (int cpu = 0;; ++cpu) {
    std::string base = "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
    std::ifstream package(base + "physical_package_id"), core(base + "core_id");
    // The first cpu number whose topology files cannot be opened ends the scan.
    if (!package || !core) break;
    std::string package_id, core_id;
    package >> package_id;
    core >> core_id;
    cores.emplace(package_id, core_id);
  }
  if (cores.empty()) return std::nullopt;
  return cores.size();
}

void SystemSampler::refresh_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    std::uint64_t kib = 0;
    // The first MemTotal line wins; its kB figure times 1024 gives bytes, so 2048 becomes 2097152.
    if (fields >> key >> kib && key == "MemTotal:") {
      total_memory_bytes_ = kib * 1024;
      return;
    }
  }
}

}  // namespace sorelvian
