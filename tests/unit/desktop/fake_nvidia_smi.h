#pragma once

// A stand-in for nvidia-smi, first on PATH: it prints what a test gives it for each of the
// three queries the program makes and notes every call's arguments.

#include <filesystem>
#include <string>
#include <vector>

#include "temp_home.h"

namespace sorelvian::testing {

enum class GpuQuery { Load, Names, List };

class FakeNvidiaSmi {
 public:
  explicit FakeNvidiaSmi(TempHome& home);

  // The exact bytes the query prints on its standard output.
  void prints(GpuQuery query, const std::string& bytes);
  // Until release(), every call waits before printing.
  void hold();
  void release();
  // Each call's arguments, joined by blanks, in order.
  std::vector<std::string> calls() const;

 private:
  std::filesystem::path folder_;
};

// PATH names only an empty folder, so that no nvidia-smi can be found.
void hide_all_programs(TempHome& home);

}  // namespace sorelvian::testing
