#!/usr/bin/env bash
# Builds everything and runs every test: the C++ suites, the reference server's tests, the
# page's tests and the end-to-end tests under Xvfb (all registered with CTest).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tools/bootstrap.sh
cmake --preset default
cmake --build --preset default
ctest --preset default --parallel "$(nproc)" "$@"
