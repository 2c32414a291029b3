#pragma once

// The processor's instruction-set extensions that matter to the speech engine, as the
// processor reports them and the operating system has enabled them.

namespace sorelvian {

struct CpuFeatures {
  bool avx2 = false;
  bool avx512f = false;  // AVX-512 Foundation
};

CpuFeatures detect_cpu_features();

}  // namespace sorelvian
