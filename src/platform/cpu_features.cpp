#include "platform/cpu_features.h"

namespace sorelvian {

CpuFeatures detect_cpu_features() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's run-time check reads CPUID and also asks XGETBV whether the operating
  // system saves the wider registers, so a feature the kernel has not enabled reads false.
  __builtin_cpu_init();
  features.avx2 = __builtin_cpu_supports("avx2");
  features.avx512f = __builtin_cpu_supports("avx512f");
#endif
  return features;
}

}  // namespace sorelvian
