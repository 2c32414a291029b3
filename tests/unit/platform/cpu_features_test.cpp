#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/cpu_features.h"

namespace sorelvian {
namespace {

// The kernel lists an extension among the flags only when the processor has it and the kernel
// has enabled it, which is what the run-time detection must agree with.
bool kernel_lists_flag(const std::string& flag) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream flags(line.substr(line.find(':') + 1));
    for (std::string word; flags >> word;)
      if (word == flag) return true;
    return false;
  }
  return false;
}

TEST(CpuFeatures, AgreeWithWhatTheKernelReports) {
  CpuFeatures features = detect_cpu_features();
  EXPECT_EQ(features.avx2, kernel_lists_flag("avx2"));
  EXPECT_EQ(features.avx512f, kernel_lists_flag("avx512f"));
}

}  // namespace
}  // namespace sorelvian
