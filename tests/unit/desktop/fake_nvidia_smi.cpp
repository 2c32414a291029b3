/*
 * Puts a shell script named nvidia-smi into a fake-bin folder under the temporary home and puts
 * that folder first on PATH, so the program under test runs it instead of any real tool. The test
 * and the script talk only through files in that folder: prints() writes what a query cats, hold()
 * creates a file the script loops on, and each run appends its arguments to calls.log, which
 * calls() splits back into lines.
 */
#include "fake_nvidia_smi.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace sorelvian::testing {
namespace {

// Picks the file the script cats for a query; these names must match the out= values in the
// script's case arms.
const char* output_file(GpuQuery query) {
  switch (query) {
    case GpuQuery::Load:
      return "load.out";
    case GpuQuery::Names:
      return "names.out";
    case GpuQuery::List:
      return "list.out";
  }
  return "";
}

}  // namespace

FakeNvidiaSmi::FakeNvidiaSmi(TempHome& home) : folder_(home.root() / "fake-bin") {
  std::string dir = folder_.string();
  // The script always writes to stderr and exits 9, so the tests' expected results hold only if
  // the caller uses the printed output whatever the exit status.
  write_file(folder_ / "nvidia-smi",
             "#!/bin/sh\n"
             "dir='" +
                 dir +
                 "'\n"
                 "printf '%s\\n' \"$*\" >> \"$dir/calls.log\"\n"
                 "while [ -e \"$dir/hold\" ]; do sleep 0.02; done\n"
                 "case \"$1\" in\n"
                 "  --query-gpu=utilization.gpu,memory.used,memory.total) out=load.out ;;\n"
                 "  --query-gpu=name) out=names.out ;;\n"
                 "  --query-gpu=name,memory.total) out=list.out ;;\n"
                 "  *) echo \"unknown query $1\" >&2; exit 2 ;;\n"
                 "esac\n"
                 "[ -e \"$dir/$out\" ] && cat \"$dir/$out\"\n"
                 "echo 'stderr is never read' >&2\n"
                 "exit 9\n");
  ::chmod((folder_ / "nvidia-smi").c_str(), 0755);
  home.prepend_path(folder_);
}

void FakeNvidiaSmi::prints(GpuQuery query, const std::string& bytes) {
  write_file(folder_ / output_file(query), bytes);
}

void FakeNvidiaSmi::hold() {
  write_file(folder_ / "hold", "");
}

void FakeNvidiaSmi::release() {
  std::filesystem::remove(folder_ / "hold");
}

std::vector<std::string> FakeNvidiaSmi::calls() const {
  std::istringstream log(read_file(folder_ / "calls.log"));
  std::vector<std::string> calls;
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  return calls;
}

void hide_all_programs(TempHome& home) {
  std::filesystem::create_directories(home.root() / "empty-bin");
  ::setenv("PATH", (home.root() / "empty-bin").c_str(), 1);
}

}  // namespace sorelvian::testing
