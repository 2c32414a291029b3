#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites, the reference server's tests, the
# page's tests and the end-to-end tests under Xvfb (all registered with CTest), then the
# fuzz targets for a bounded number of runs in a clang build of their own. The fuzz targets run
# also when a CTest entry failed, so that one failure never hides another; the script then ends
# with the status of the first that failed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tools/bootstrap.sh
cmake --preset default
cmake --build --preset default
ctest_status=0
ctest --preset default --parallel "$(nproc)" "$@" || ctest_status=$?

# libFuzzer needs clang; the program itself is built with GCC, whose coroutines Asio supports.
fuzzers=(zip_extract_fuzz sse_reader_fuzz command_args_fuzz settings_reader_fuzz asset_url_fuzz
         page_call_envelope_fuzz)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORELVIAN_BUILD_FUZZERS=ON
cmake --build build-fuzz --target "${fuzzers[@]}"
fuzz_status=0
ctest --test-dir build-fuzz --output-on-failure -R '_fuzz$' || fuzz_status=$?

((ctest_status == 0)) || echo "test.sh: a CTest entry failed (status $ctest_status)" >&2
((fuzz_status == 0)) || echo "test.sh: a fuzz target failed (status $fuzz_status)" >&2
((ctest_status == 0)) || exit "$ctest_status"
exit "$fuzz_status"
