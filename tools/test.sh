#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites, the reference server's tests, the
# page's tests and the end-to-end tests under Xvfb (all registered with CTest), then the
# fuzz targets for a bounded number of runs in a clang build of their own.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tools/bootstrap.sh
cmake --preset default
cmake --build --preset default
ctest --preset default --parallel "$(nproc)" "$@"

# libFuzzer needs clang; the program itself is built with GCC, whose coroutines Asio supports.
fuzzers=(zip_extract_fuzz sse_reader_fuzz command_args_fuzz settings_reader_fuzz asset_url_fuzz
         page_call_envelope_fuzz)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DSORELVIAN_BUILD_FUZZERS=ON
cmake --build build-fuzz --target "${fuzzers[@]}"
ctest --test-dir build-fuzz --output-on-failure -R '_fuzz$'
